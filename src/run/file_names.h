// Where the names of the file dialogue lead, checked before anything is created: links
// resolved, the kind of file, the folder's permissions, and no two names that lead to
// the same file.
#pragma once

#include <sys/types.h>

#include <cstdio>

struct RunState;

// What a name leads to: an existing file, or a new entry in an existing folder.
struct file_id {
    bool known;       // false: nothing to compare (a stream that is no file)
    bool exists;      // the file exists: dev, ino are its own
    dev_t dev;        // otherwise: dev, ino are those of the folder it would be made in,
    ino_t ino;        // and base is its last name there
    const char* base;
    const char* role; // in a refusal: what the clash is with (null: the input or a result)
};

// The id of an open stream's file (the input, the answers, the console): a regular file
// only, with `role` for the refusal line; unknown otherwise.
file_id id_of_stream(FILE* stream, const char* role);

// Opens the input for reading without waiting on a pipe or device: prints the line
// " File: NAME opened." or " Failed to open file: NAME", and stops the run when the
// input cannot be read or is not a regular file (saying what it is).
void open_input(RunState& s);

// Checks a result name: not empty, links followed to the file they lead to (whose
// absolute path goes to `path`, path_size bytes), a regular file that can be written or
// a new name in a folder that exists, and a folder that can be written. Stops the run
// with an error otherwise; returns where the name leads.
file_id check_result_name(const RunState& s, const char* name, const char* what, char* path);

// Checks the scratch name "temp_file.out" in the working folder: not a symbolic link,
// a regular file that can be written or a new name in a folder that can be written.
file_id check_scratch_name(const RunState& s, const char* name);

// Stops the run when `id` leads to a file in `taken`.
void check_not_taken(const RunState& s, const char* name, const file_id& id, const file_id* taken, int ntaken,
                     const char* what);

// Creates the scratch file empty, or empties the regular file of that name, without
// following a link and without waiting on a pipe; stops the run otherwise.
void create_scratch_file(RunState& s);

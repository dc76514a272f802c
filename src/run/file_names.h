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
// " File: NAME opened." or " Failed to open file: NAME", and refuses the input when it
// cannot be read or is not a regular file (saying what it is).
//
// Every check here refuses by returning false with the line in s.why.
bool open_input(RunState& s);

// Checks a result name: not empty, links followed to the file they lead to (whose
// absolute path goes to `path`, path_size bytes), a regular file that can be written or
// a new name in a folder that exists, and a folder that can be written. Refuses
// otherwise; sets `id` to where the name leads.
bool check_result_name(RunState& s, const char* name, const char* what, char* path, file_id& id);

// Checks the scratch name "temp_file.out" in the working folder: not a symbolic link,
// a regular file that can be written or a new name in a folder that can be written.
bool check_scratch_name(RunState& s, const char* name, file_id& id);

// Refuses `id` when it leads to a file in `taken`.
bool check_not_taken(RunState& s, const char* name, const file_id& id, const file_id* taken, int ntaken,
                     const char* what);

// Creates the scratch file empty, or empties the regular file of that name, without
// following a link and without waiting on a pipe; refuses otherwise.
bool create_scratch_file(RunState& s);

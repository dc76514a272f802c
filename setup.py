"""Builds the compiled core of the Python module (dunvale._dunvale) with the project's
CMake tree, so that it has the program's flags (-ffp-contract=off, every engine) whichever
way it is built; pyproject.toml holds the rest. The CMake build goes to build-pip/."""
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        folder = os.path.join(ROOT, "build-pip", "cmake")
        configure = [
            "cmake", "-S", ROOT, "-B", folder,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DDUNVALE_PYTHON=ON", "-DDUNVALE_TESTS=OFF", "-DDUNVALE_BENCH=OFF",
            "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=OFF",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
        ]
        subprocess.check_call(configure)
        status = subprocess.call(["cmake", "--build", folder, "--target", "_dunvale", "-j", str(os.cpu_count() or 1)])
        if status != 0:
            raise RuntimeError("CMake did not build the module (the configure step's warnings say what is missing: "
                               "pybind11, Python's headers, or nlohmann-json, Debian's nlohmann-json3-dev)")
        built = os.path.join(folder, "python", "dunvale")
        names = [n for n in os.listdir(built) if n.startswith("_dunvale") and n.endswith(".so")]
        if len(names) != 1:
            raise RuntimeError("CMake built no single _dunvale module in %s: %s" % (built, names))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, names[0]), target)


setup(
    ext_modules=[CMakeExtension("dunvale._dunvale")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)

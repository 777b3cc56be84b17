"""Build backend of the scalelink package: the standard library only.

The wheel is a platform wheel that carries the shared library it was built
with (libscalelink.so.1, scalelink.dll), which the package loads before any
system library. The library is taken from, in this order:

1. the config setting ``library`` (the library file) or ``build-dir`` (a
   CMake build folder holding it): ``pip install --config-settings
   library=/path/libscalelink.so.1 ./bindings/python``;
2. the environment variable SCALELINK_LIBRARY (the file) or
   SCALELINK_BUILD_DIR (the folder);
3. a build folder of this source tree: build/release, then the other
   folders under build/ (the newest library first; builds with sanitizers
   left out, as an interpreter that is not instrumented cannot load them);
4. a build of its own: CMake configures and builds only the library in a
   temporary folder (no tests, no program), when cmake and a compiler are
   installed.

``library=system`` builds a pure wheel without a library, which uses the one
installed on the system. Nothing is downloaded: ``pip install
./bindings/python`` works offline, with or without build isolation, on any
Python that has pip (no setuptools or wheel package involved).
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
#: The source tree that holds the package (at bindings/python).
TREE = os.path.dirname(os.path.dirname(HERE))
PACKAGE = "scalelink"
# Files of the package directory that go into the wheel.
PACKAGE_FILES = re.compile(r".*\.(py|json|typed)$")


def _project():
    """The [project] table of pyproject.toml."""
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as f:
        data = f.read()
    try:
        import tomllib
    except ImportError:  # Python before 3.11: the plain "key = value" lines are enough
        table, project = None, {}
        for line in data.decode("utf-8").splitlines():
            header = re.match(r"\s*\[(.+)\]\s*$", line)
            if header:
                table = header.group(1).strip()
                continue
            pair = re.match(r'\s*([\w-]+)\s*=\s*"(.*)"\s*$', line)
            if table == "project" and pair:
                project[pair.group(1)] = pair.group(2)
        return project
    return tomllib.loads(data.decode("utf-8"))["project"]


def _metadata():
    p = _project()
    lines = ["Metadata-Version: 2.1", "Name: " + p["name"], "Version: " + p["version"]]
    if "description" in p:
        lines.append("Summary: " + p["description"])
    if "requires-python" in p:
        lines.append("Requires-Python: " + p["requires-python"])
    readme = os.path.join(HERE, "README.md")
    text = "\n".join(lines) + "\n"
    if os.path.exists(readme):
        with open(readme, encoding="utf-8") as f:
            text += "Description-Content-Type: text/markdown\n\n" + f.read()
    return p["name"], p["version"], text


def _dist_info(name, version):
    return "%s-%s.dist-info" % (name.replace("-", "_"), version)


def _package_files():
    root = os.path.join(HERE, PACKAGE)
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for f in sorted(files):
            if PACKAGE_FILES.match(f):
                path = os.path.join(folder, f)
                yield path, os.path.relpath(path, HERE).replace(os.sep, "/")


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (arcname, digest, len(data))


def _library_names():
    """The library's file names, the one the package loads first."""
    if sys.platform == "win32":
        return ["scalelink.dll"]
    if sys.platform == "darwin":
        return ["libscalelink.1.dylib", "libscalelink.dylib"]
    return ["libscalelink.so.1", "libscalelink.so"]


def _in_folder(folder):
    for name in _library_names():
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    return None


def _sanitized(folder):
    """Whether a CMake build folder was configured with sanitizers."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("SCALELINK_SANITIZE:"):
                    return line.split("=", 1)[1].strip() != ""
    except OSError:
        pass
    return False


def _tree_builds():
    """Libraries of the build folders under this tree's build/: build/release
    first, then the newest."""
    root = os.path.join(TREE, "build")
    if not os.path.isfile(os.path.join(TREE, "CMakeLists.txt")) or not os.path.isdir(root):
        return []
    found = []
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        path = _in_folder(folder) if os.path.isdir(folder) else None
        if path and not _sanitized(folder):
            found.append((name != "release", -os.path.getmtime(path), path))
    return [path for _, _, path in sorted(found)]


def _build_library(scratch):
    """Builds the library alone with CMake in scratch; None without cmake or
    a source tree."""
    cmake = shutil.which("cmake")
    if cmake is None or not os.path.isfile(os.path.join(TREE, "CMakeLists.txt")):
        return None
    build = os.path.join(scratch, "build")
    options = ["-DCMAKE_BUILD_TYPE=Release", "-DSCALELINK_TESTS=OFF", "-DSCALELINK_BENCH=OFF",
               "-DSCALELINK_TOOLS=OFF", "-DSCALELINK_FUZZ=OFF", "-DSCALELINK_SANITIZE="]
    if shutil.which("ninja"):
        options += ["-G", "Ninja"]
    sys.stderr.write("scalelink: building the library with CMake in %s\n" % build)
    subprocess.run([cmake, "-S", TREE, "-B", build] + options, check=True, stdout=sys.stderr)
    subprocess.run([cmake, "--build", build, "--target", "scalelink", "--parallel", "6"], check=True,
                   stdout=sys.stderr)
    return _in_folder(build)


def _setting(config_settings, name):
    value = (config_settings or {}).get(name)
    if isinstance(value, list):  # given more than once: the last one
        value = value[-1] if value else None
    return value or None


def _library(config_settings, scratch):
    """The library file the wheel carries, or None for a wheel that uses the
    system's (library=system)."""
    library = _setting(config_settings, "library")
    if library == "system":
        return None
    folder = _setting(config_settings, "build-dir")
    if library is None and folder is None:
        library = os.environ.get("SCALELINK_LIBRARY") or None
        folder = None if library else os.environ.get("SCALELINK_BUILD_DIR") or None
    if library is not None:
        if not os.path.isfile(library):
            raise FileNotFoundError("scalelink: the library %s is no file" % library)
        return os.path.abspath(library)
    if folder is not None:
        path = _in_folder(folder)
        if path is None:
            raise FileNotFoundError("scalelink: no %s in the build folder %s" % (" or ".join(_library_names()),
                                                                                  folder))
        return os.path.abspath(path)
    built = _tree_builds()
    if built:
        return built[0]
    path = _build_library(scratch)
    if path is None:
        raise FileNotFoundError(
            "scalelink: no library to put into the wheel: give one (--config-settings library=PATH or "
            "build-dir=FOLDER, or SCALELINK_LIBRARY / SCALELINK_BUILD_DIR), build the source tree with CMake, "
            "or take the system's with --config-settings library=system")
    return path


def _platform_tag():
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _write_wheel(directory, entries, platform=None):
    name, version, metadata = _metadata()
    info = _dist_info(name, version)
    tag = "py3-none-" + (platform or "any")
    wheel_name = "%s-%s-%s.whl" % (name.replace("-", "_"), version, tag)
    entries = list(entries) + [
        (info + "/METADATA", metadata.encode("utf-8")),
        (info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: scalelink_backend\nRoot-Is-Purelib: %s\n"
                           "Tag: %s\n" % ("false" if platform else "true", tag)).encode()),
        (info + "/top_level.txt", (PACKAGE + "\n").encode()),
    ]
    record = [_record_line(arcname, data) for arcname, data in entries] + [info + "/RECORD,,"]
    entries.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    with zipfile.ZipFile(os.path.join(directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data in entries:
            entry = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o755 if arcname.endswith(tuple(_library_names())) else 0o644) << 16
            z.writestr(entry, data, zipfile.ZIP_DEFLATED)
    return wheel_name


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    entries = [(arc, _read(path)) for path, arc in _package_files()]
    with tempfile.TemporaryDirectory(prefix="scalelink-build-") as scratch:
        library = _library(config_settings, scratch)
        if library is None:
            return _write_wheel(wheel_directory, entries)
        sys.stderr.write("scalelink: the wheel carries %s\n" % library)
        entries.append((PACKAGE + "/" + _library_names()[0], _read(library)))
        return _write_wheel(wheel_directory, entries, _platform_tag())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path file that puts this directory on sys.path.
    return _write_wheel(wheel_directory, [(PACKAGE + "_editable.pth", (HERE + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    name, version, metadata = _metadata()
    base = "%s-%s" % (name, version)
    archive = base + ".tar.gz"
    files = [(os.path.join(HERE, f), f) for f in ("pyproject.toml", "README.md") if os.path.exists(
        os.path.join(HERE, f))]
    files += [(os.path.abspath(__file__), "backend/" + os.path.basename(__file__))]
    files += list(_package_files())
    with tarfile.open(os.path.join(sdist_directory, archive), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for path, arc in files:
            tar.add(path, arcname=base + "/" + arc, recursive=False)
        data = metadata.encode("utf-8")
        info = tarfile.TarInfo(base + "/PKG-INFO")
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return archive

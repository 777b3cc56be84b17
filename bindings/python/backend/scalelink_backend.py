"""Build backend of the scalelink package: the standard library only.

The package is pure Python (the record catalogue comes from the library at
run time; catalogue.json names the converter exports for their prototypes),
so its wheel is a zip file with three metadata files. Building
needs nothing that is not installed, so ``pip install ./bindings/python`` works offline, with or without build isolation, on
any Python that has pip (no setuptools or wheel package involved).
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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


def _write_wheel(directory, entries):
    name, version, metadata = _metadata()
    info = _dist_info(name, version)
    wheel_name = "%s-%s-py3-none-any.whl" % (name.replace("-", "_"), version)
    entries = list(entries) + [
        (info + "/METADATA", metadata.encode("utf-8")),
        (info + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: scalelink_backend\nRoot-Is-Purelib: true\n"
                          b"Tag: py3-none-any\n"),
        (info + "/top_level.txt", (PACKAGE + "\n").encode()),
    ]
    record = [_record_line(arcname, data) for arcname, data in entries] + [info + "/RECORD,,"]
    entries.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    with zipfile.ZipFile(os.path.join(directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data in entries:
            z.writestr(zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0)), data)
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
    return _write_wheel(wheel_directory, ((arc, _read(path)) for path, arc in _package_files()))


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

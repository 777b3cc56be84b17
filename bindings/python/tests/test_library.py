"""The library binding itself: where it is found, and its prototypes against
the header."""

import os
import subprocess
import sys
from pathlib import Path

import scalelink
from scalelink import _native

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "win"))
import gen_def  # noqa: E402  the header parser of the Windows export list


def test_prototypes_are_the_headers_c_exports():
    exports = {e.name: e for e in gen_def.parse_header() if not e.cxx}
    assert sorted(_native.PROTOTYPES) == sorted(exports)
    lib = scalelink.library()
    for name, (restype, argtypes) in _native.PROTOTYPES.items():
        assert len(argtypes) == len(exports[name].params), name
        assert getattr(lib, name).argtypes == argtypes, name
    assert scalelink.crc16(b"123456789") == 0x31C3


def run_python(code, cwd=ROOT / "bindings" / "python", **env):
    environment = {k: v for k, v in os.environ.items() if k != "SCALELINK_LIBRARY"}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", code], cwd=str(cwd), env=environment,
                          capture_output=True, text=True)


def test_a_named_library_that_does_not_load_is_an_error(tmp_path):
    missing = str(tmp_path / "libscalelink.so.1")
    result = run_python("import scalelink; scalelink.library()", SCALELINK_LIBRARY=missing)
    assert result.returncode != 0
    assert "SCALELINK_LIBRARY" in result.stderr and missing in result.stderr


def test_the_library_next_to_the_package_is_found(tmp_path):
    package = tmp_path / "scalelink"
    package.mkdir()
    for f in (ROOT / "bindings" / "python" / "scalelink").iterdir():
        if f.is_file():
            (package / f.name).write_bytes(f.read_bytes())
    (package / "libscalelink.so.1").write_bytes(Path(os.environ["SCALELINK_LIBRARY"]).read_bytes())
    result = run_python("import scalelink; print(scalelink.library()._name)", cwd=tmp_path)
    assert result.stdout.strip() == str(package / "libscalelink.so.1"), result.stderr

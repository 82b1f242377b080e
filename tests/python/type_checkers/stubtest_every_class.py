"""stubtest over every class of the type stub. The module exports CoverageMap alone, so a plain
`python -m mypy.stubtest veldmark_tessaly` compares only that class: stubtest skips the stub's
type_check_only classes, which the module does not have. Here each of them is set on the module,
as reached through a CoverageMap, and stubtest reads a copy of the stub without those marks, so
their signatures, defaults, finality and disjoint bases are compared with the module's as well.

    python tests/python/type_checkers/stubtest_every_class.py [stubtest options, such as --allowlist FILE]
"""

import pathlib
import sys
import tempfile

from mypy import stubtest

import veldmark_tessaly

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from every_class import every_class  # noqa: E402

TYPE_CHECK_ONLY = "@type_check_only\n"


def main(arguments):
    classes = every_class()
    for name, cls in classes.items():
        setattr(veldmark_tessaly, name, cls)
    stub = pathlib.Path(veldmark_tessaly.__file__).with_name("veldmark_tessaly.pyi").read_text(encoding="utf-8")
    if stub.count(TYPE_CHECK_ONLY) != len(classes) - 1:
        print(f"expected every class but CoverageMap marked {TYPE_CHECK_ONLY.strip()}")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        (folder / "veldmark_tessaly.pyi").write_text(stub.replace(TYPE_CHECK_ONLY, ""), encoding="utf-8")
        # Searched before the installed stub package.
        config = folder / "mypy.ini"
        config.write_text(f"[mypy]\nmypy_path = {folder}\n", encoding="utf-8")
        options = stubtest.parse_options(["veldmark_tessaly", "--mypy-config-file", str(config), *arguments])
        return stubtest.test_stubs(options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

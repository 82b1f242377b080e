"""The demo: load the bookshop API's document and show what the coverage map holds."""
import pathlib

import veldmark_tessaly

SPEC = pathlib.Path(__file__).parent / "bookshop" / "openapi.yaml"


def main() -> None:
    coverage = veldmark_tessaly.CoverageMap.from_path(SPEC, buffering=True)
    options = coverage.get_options()
    schema = coverage.get_schema()
    print(f"Loaded {options['location']}")
    print(f"  title: {schema['info']['title']}")
    for path, item in schema["paths"].items():
        methods = [m.upper() for m in item if m in {"get", "put", "post", "delete", "patch", "head", "options"}]
        print(f"  {path}: {', '.join(methods)}")


if __name__ == "__main__":
    main()

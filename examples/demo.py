"""The demo: a small test run against the bookshop API, recorded and reported.

It loads the bookshop's OpenAPI document, tracks a Flask test client of the bookshop app, makes
the calls a test suite would make, and prints what the coverage map saw. The JSON report lands
in coverage.json.
"""
import pathlib
import sys

import veldmark_tessaly

HERE = pathlib.Path(__file__).parent
sys.path.insert(0, str(HERE / "bookshop"))

from app import create_app  # noqa: E402

SPEC = HERE / "bookshop" / "openapi.yaml"


def run_test_suite(client) -> None:
    # Listing: each query parameter is sent valid and invalid, so its keywords are fully covered.
    client.get("/api/books?limit=1")
    client.get("/api/books?limit=0")  # below "minimum"
    client.get("/api/books?limit=101")  # above "maximum"
    client.get("/api/books?limit=ten")  # not an integer
    client.get("/api/books?genre=poetry")
    client.get("/api/books?genre=cookery")  # not in "enum"

    # Creating: one good book and one without a title; most body keywords stay partly covered.
    client.post("/api/books", json={"title": "Beowulf", "author": "Unknown", "genre": "poetry"})
    client.post("/api/books", json={"title": ""})

    # One book: the path parameter valid, below its minimum and not a number.
    client.get("/api/books/1")
    client.get("/api/books/0")
    client.get("/api/books/first")

    # DELETE /books/{bookId} is deprecated and left out on purpose: the reports show it missing.
    client.get("/api/unknown")  # not in the document: ignored


def main() -> None:
    coverage = veldmark_tessaly.CoverageMap.from_path(SPEC)
    client = coverage.flask.track_client(create_app().test_client())
    run_test_suite(client)
    coverage.record_error("GET", "/books", "the demo records an error message too")

    print(f"Coverage of {SPEC.name}\n")
    print(coverage.generate_text_report(width=100, colored=sys.stdout.isatty(), show_missing=["parameter"]))
    operations = coverage.statistic()["operations"]
    print(f"\nOperations covered: {operations['seen']} of {operations['total']}")
    coverage.save_report(output_file="coverage.html", title="Bookshop API coverage")
    coverage.save_json_report(output_file="coverage.json")
    coverage.save_markdown_report(output_file="coverage.md")
    print("Reports written to coverage.html, coverage.json and coverage.md")

if __name__ == "__main__":
    main()

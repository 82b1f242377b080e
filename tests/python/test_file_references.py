"""Which local files a path-item reference may read: none for a document from an http(s) URL,
only regular files for a local one, and nothing that blocks or never ends."""

import os
import subprocess
import sys
import textwrap

import pytest

from veldmark_tessaly import CoverageMap

REFERENCED = '{"p": {"put": {"responses": {"200": {"description": "from the file"}}}}}'


def document(ref):
    return {
        "openapi": "3.0.0",
        "info": {"title": "refs", "version": "1"},
        "paths": {"/x": {"$ref": ref, "get": {"responses": {"200": {"description": "own"}}}}},
    }


def methods(coverage):
    return sorted(report["method"] for report in coverage.operation_reports())


@pytest.fixture
def files(tmp_path, monkeypatch):
    """A working directory in which the references of a document located at
    https://host/dir/api.json would land if they were joined to that location as a file path."""
    work = tmp_path / "work"
    landing = work / "https:" / "host" / "dir"
    landing.mkdir(parents=True)
    (landing / "other.json").write_text(REFERENCED)
    (tmp_path / "etc").mkdir()
    (tmp_path / "etc" / "hostname").write_text(REFERENCED)
    (tmp_path / "absolute.json").write_text(REFERENCED)
    monkeypatch.chdir(work)
    return {
        "other.json#/p": landing / "other.json",
        "../../../../etc/hostname#/p": tmp_path / "etc" / "hostname",
        f"{tmp_path / 'absolute.json'}#/p": tmp_path / "absolute.json",
    }


def test_a_local_document_reads_the_referenced_files(files):
    local = str(files["other.json#/p"].parent / "api.json")
    for ref in files:
        assert methods(CoverageMap.from_dict(document(ref), location=local)) == ["GET", "PUT"], ref


@pytest.mark.parametrize("location", ["https://host/dir/api.json", "http://host/dir/api.json", "HTTPS://host/dir/api.json"])
def test_a_document_from_a_url_opens_no_file(files, location):
    for ref, path in files.items():
        present = CoverageMap.from_dict(document(ref), location=location)
        assert methods(present) == ["GET"], ref
        reports = present.operation_reports()
        path.unlink()
        absent = CoverageMap.from_dict(document(ref), location=location)
        assert absent.operation_reports() == reports, ref
        path.write_text(REFERENCED)


def run_isolated(code, timeout=60):
    """Runs the code in a child interpreter with a memory ceiling, so that a load that hangs or
    eats memory fails this test instead of the run."""
    limit = textwrap.dedent(
        """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
        """
    )
    return subprocess.run(
        [sys.executable, "-c", limit + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
    )


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero")
def test_devices_fifos_and_directories_are_not_read(tmp_path):
    os.mkfifo(tmp_path / "fifo")
    os.symlink("/dev/zero", tmp_path / "zero-link")
    (tmp_path / "folder").mkdir()
    refs = ["/dev/zero#", "/dev/urandom#", "zero-link#", "fifo#/p", "folder#/p"]
    code = f"""
        from veldmark_tessaly import CoverageMap
        for ref in {refs!r}:
            doc = {{"openapi": "3.0.0", "paths": {{"/x": {{"$ref": ref, "get": {{}}}}}}}}
            coverage = CoverageMap.from_dict(doc, location={str(tmp_path / "api.json")!r})
            print(ref, sorted(r["method"] for r in coverage.operation_reports()))
        """
    try:
        result = run_isolated(code)
    except subprocess.TimeoutExpired:
        pytest.fail("the load blocked on a reference")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [f"{ref} ['GET']" for ref in refs]

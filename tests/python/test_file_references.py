"""Which local files a path-item reference may read: only regular files, and nothing that blocks
or never ends."""

import os
import subprocess
import sys
import textwrap

import pytest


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

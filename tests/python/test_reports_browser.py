"""The HTML report page in a real browser (Chromium driven by Playwright).

The browser runs in a child process with a timeout: a browser can hang, and loading Playwright's
greenlet would switch the GIL back on in a free-threaded test process. The child reports what it
saw as JSON; the assertions are made here. Run as a script, this file is that child.
"""

import json
import pathlib
import re
import shutil
import subprocess
import sys
from types import SimpleNamespace

import pytest

CHILD_TIMEOUT = 240

# Operations in every row state: GET /pets and POST /pets partial, GET /orders covered, DELETE /pets/{id} uncovered, PUT /orders deprecated and never called. The POST
# body refers to a component that refers to another, so its schema view has a component list.
DOCUMENT = {
    "openapi": "3.0.0",
    "paths": {
        "/pets": {
            "get": {
                "tags": ["pets"],
                "parameters": [
                    {"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1, "maximum": 50}}
                ],
                "responses": {"200": {"description": "the pets"}},
            },
            "post": {
                "tags": ["pets"],
                "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
                "responses": {"201": {"description": "made"}},
            },
        },
        "/pets/{id}": {
            "delete": {
                "tags": ["pets"],
                "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
                "responses": {"204": {"description": "gone"}},
            }
        },
        "/orders": {
            "get": {"tags": ["store"], "responses": {"200": {"description": "the orders"}}},
            "put": {"tags": ["store"], "deprecated": True, "responses": {"200": {"description": "stored"}}},
        },
    },
    "components": {
        "schemas": {
            "Pet": {"type": "object", "properties": {"tag": {"$ref": "#/components/schemas/Tag"}}},
            "Tag": {"type": "string", "enum": ["a}", "b"]},
        }
    },
}

# Markup and script text in every place a document's text reaches the page. Each would call
# pwned() if the page let it run.
PAYLOADS = [
    '<script>pwned("script")</script>',
    '"><img src=x onerror=pwned("img")>',
    "'><svg onload=pwned('svg')>",
    '</script><script>pwned("close")</script>',
    '<iframe srcdoc="<script>parent.pwned(1)</script>"></iframe>',
    '<a href="javascript:pwned(2)">x</a>',
    '&lt;script&gt;pwned("entity")&lt;/script&gt;',
    '\u00a0<b onmouseover=pwned(3)>\u2028',
]


def hostile_document():
    text = "".join(PAYLOADS)
    schema = {
        "type": "object",
        "description": text,
        "properties": {p: {"type": "string", "enum": [p], "example": p, "pattern": p} for p in PAYLOADS},
    }
    components = {p: {"type": "string", "enum": [p]} for p in PAYLOADS}
    properties = {f"r{i}": {"$ref": "#/components/schemas/" + p.replace("~", "~0").replace("/", "~1")}
                  for i, p in enumerate(PAYLOADS)}
    paths = {
        "/items": {
            "post": {
                "tags": PAYLOADS,
                "summary": text,
                "parameters": [
                    {"name": p, "in": "query", "schema": {"type": "string", "default": p, "example": p}}
                    for p in PAYLOADS
                ],
                "requestBody": {"content": {"application/json": {"schema": schema}}},
                "responses": {"200": {"description": text}, "default": {"description": text}},
            },
            "get": {
                "requestBody": {"content": {"application/json": {"schema": {"type": "object", "properties": properties}}}},
                "responses": {"200": {"description": text}},
            },
        }
    }
    for i, p in enumerate(PAYLOADS):
        paths[f"/h{i}/" + p] = {"get": {"tags": [p], "responses": {"418": {"description": p}}}}
    return {"openapi": "3.0.0", "info": {"title": text}, "paths": paths, "components": {"schemas": components}}


def exchange(method, url, status=200, body=None):
    headers = {"Content-Type": "application/json"} if body is not None else {}
    request = SimpleNamespace(method=method, url=url, headers=headers, body=body)
    response = SimpleNamespace(status_code=status, elapsed=0.02, body="", headers={})
    return request, response, 1.0


def recorded_page(path):
    from veldmark_tessaly import CoverageMap

    cm = CoverageMap.from_dict(DOCUMENT)
    for exchanged in (
        exchange("GET", "http://api.test/pets?limit=5"),
        exchange("GET", "http://api.test/pets?limit=0", 400),
        exchange("POST", "http://api.test/pets", 201, b'{"tag": "a}"}'),
        exchange("POST", "http://api.test/pets", 201, b'{"tag": "c"}'),
        exchange("POST", "http://api.test/pets", 201, b'{"tag": 1}'),
        exchange("GET", "http://api.test/orders"),
    ):
        cm.record(*exchanged)
    cm.save_html_report(output_file=str(path), title="Pets")
    return cm.build_json_report()


def hostile_page(path):
    from veldmark_tessaly import CoverageMap

    cm = CoverageMap.from_dict(hostile_document())
    query = "&".join(f"q{i}=1" for i in range(3))
    cm.record(*exchange("POST", f"http://api.test/items?{query}", 200, json.dumps({"a": "b"}).encode()))
    cm.record(*exchange("GET", "http://api.test/items", 500, b"{}"))
    cm.save_html_report(output_file=str(path), title="".join(PAYLOADS))


def chromium_executable():
    """The installed Chromium; skips when the package cannot be installed on this machine at all."""
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    policy = ""
    if shutil.which("apt-cache"):
        policy = subprocess.run(["apt-cache", "policy", "chromium"], capture_output=True, text=True).stdout
    if "Candidate:" not in policy or "Candidate: (none)" in policy:
        pytest.skip("no chromium package for this system")
    pytest.fail("chromium can be installed but is not: run scripts/install-deps.sh")


def run_child(*arguments):
    result = subprocess.run(
        [sys.executable, __file__, *map(str, arguments)],
        capture_output=True,
        text=True,
        timeout=CHILD_TIMEOUT,
    )
    assert result.returncode == 0, result.stderr[-4000:]
    return json.loads(result.stdout.strip().splitlines()[-1])


def test_the_report_page_works_in_a_browser(tmp_path):
    executable = chromium_executable()
    report = tmp_path / "report.html"
    model = recorded_page(report)
    states = {(op["method"], op["path"]) for op in model["operations"] if op["hits"] > 0}
    assert states == {("GET", "/pets"), ("POST", "/pets"), ("GET", "/orders")}
    hostile = tmp_path / "hostile.html"
    hostile_page(hostile)
    screenshot = tmp_path / "report.png"

    seen = run_child(executable, report, hostile, screenshot)

    assert seen["errors"] == []
    # The page's own script ran: the age of the report is filled in.
    assert seen["age"] == "just now"
    rows = seen["initial"]
    assert rows == {
        "GET /pets": "partial",
        "POST /pets": "partial",
        "DELETE /pets/{id}": "uncovered",
        "GET /orders": "covered",
    }
    # Search: only /orders is left, /pets's group empties; clearing brings all back.
    assert seen["search"]["visible"] == ["GET /orders"]
    assert seen["search"]["empty_groups"] == ["pets"]
    assert seen["search"]["bar_has_value"] is True
    assert seen["search_cleared"] == sorted(rows)
    # Filter chips: off hides their state and is stored in the address; all off shows the
    # empty state; a filter in the address decides the chips on load.
    assert seen["covered_off"]["visible"] == ["DELETE /pets/{id}", "GET /pets", "POST /pets"]
    assert seen["covered_off"]["pressed"] == "false"
    assert seen["covered_off"]["query"] == "?filter=partial,uncovered"
    assert seen["all_off"] == {"empty_state": True, "title": "Nothing to show"}
    assert seen["deprecated_off"] == ["DELETE /pets/{id}"]
    assert seen["deprecated_on"] == ["DELETE /pets/{id}", "PUT /orders"]
    assert seen["from_address"] == ["DELETE /pets/{id}", "PUT /orders"]
    # Expand and collapse all.
    assert seen["expanded"]["text"] == "Collapse all"
    assert seen["expanded"]["open"] == seen["expanded"]["total"] > 0
    assert seen["expanded"]["min_height"] > 0
    assert seen["collapsed"] == {"text": "Expand all", "open": 0, "max_height": 0}
    # Schema views: tables with numbered rows, tooltips made on hover, and a component link that
    # opens its block.
    view = seen["schema_view"]
    assert view["rows"] > 0
    assert view["tip"] == "Valid hit - 1 time"
    assert view["link_target"].startswith("acc") and view["link_target"].endswith("-ref-Tag")
    assert view["target_open"] is True and view["target_visible"] is True
    # The enum value "a}" stays inside the Tag block.
    assert '"a}",' in view["target_text"]
    assert screenshot.read_bytes().startswith(b"\x89PNG")

    # The page built from markup and script text runs its own script and nothing else.
    assert seen["hostile"]["errors"] == []
    assert seen["hostile"]["pwned"] == []
    assert seen["hostile"]["scripts"] == 1
    assert seen["hostile"]["event_attributes"] == []
    assert seen["hostile"]["foreign_elements"] == 0
    assert seen["hostile"]["age"] == "just now"
    assert seen["hostile"]["title"] == "".join(PAYLOADS)
    # Every payload is shown as the text it is.
    assert all(seen["hostile"]["shown"].values()), seen["hostile"]["shown"]


# ---- the child: drives the browser and reports what it saw -------------------------------------

# Heights of the contents of the accordions that filters leave on the page.
SHOWN_CONTENT_HEIGHTS = """() => Array.from(document.querySelectorAll('.accordion'))
    .filter(n => n.getClientRects().length > 0)
    .map(n => n.querySelector('.accordion-content').getBoundingClientRect().height)"""


def new_page(browser, errors):
    """A page that reports script errors and answers requests to the web (the font) itself."""
    page = browser.new_page(viewport={"width": 1280, "height": 900})
    page.on("pageerror", lambda error: errors.append(str(error)))
    page.on("console", lambda message: message.type == "error" and errors.append(message.text))
    page.route(re.compile(r"^https?://"), lambda route: route.fulfill(status=200, body=""))
    return page


def drive(executable, report, hostile, screenshot):
    from playwright.sync_api import sync_playwright

    def visible_rows(page):
        return sorted(page.eval_on_selector_all(
            ".accordion",
            """nodes => nodes.filter(n => n.offsetParent !== null || n.getClientRects().length > 0)
                 .map(n => n.querySelector('.method').textContent + ' ' + n.querySelector('.path').title)""",
        ))

    def wait_for_search(page, hidden):
        page.wait_for_function(
            "n => document.querySelectorAll('.accordion[data-search-hide]').length === n", arg=hidden
        )

    seen = {}
    with sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=executable)
        try:
            errors = []
            page = new_page(browser, errors)
            page.goto(pathlib.Path(report).as_uri())
            seen["age"] = page.text_content(".time .rel")
            seen["initial"] = dict(page.eval_on_selector_all(
                ".accordion",
                "nodes => nodes.map(n => [n.querySelector('.method').textContent + ' ' +"
                " n.querySelector('.path').title, n.dataset.covered]).filter(r => r[0] !== 'PUT /orders')",
            ))

            page.fill("#search-input", "ORDERS")
            wait_for_search(page, 3)
            seen["search"] = {
                "visible": visible_rows(page),
                "empty_groups": page.eval_on_selector_all("details.group[data-empty]", "g => g.map(x => x.dataset.group)"),
                "bar_has_value": page.eval_on_selector(".search-bar", "b => b.classList.contains('has-value')"),
            }
            page.click(".search-bar .clear-btn")
            wait_for_search(page, 0)
            seen["search_cleared"] = visible_rows(page)

            page.click(".filter-chip[data-filter=covered]")
            seen["covered_off"] = {
                "visible": visible_rows(page),
                "pressed": page.get_attribute(".filter-chip[data-filter=covered]", "aria-pressed"),
                "query": page.evaluate("location.search"),
            }
            page.click(".filter-chip[data-filter=partial]")
            page.click(".filter-chip[data-filter=uncovered]")
            seen["all_off"] = {
                "empty_state": page.is_visible("#empty-state"),
                "title": page.text_content("#empty-state-title"),
            }
            page.click(".filter-chip[data-filter=uncovered]")
            seen["deprecated_off"] = visible_rows(page)
            page.click(".filter-chip[data-filter=deprecated]")
            seen["deprecated_on"] = visible_rows(page)

            page.goto(pathlib.Path(report).as_uri() + "?filter=uncovered,deprecated,unknown")
            seen["from_address"] = visible_rows(page)
            page.goto(pathlib.Path(report).as_uri())

            page.click("#toggle-all")
            page.wait_for_timeout(400)  # the content's height is animated
            heights = page.evaluate(SHOWN_CONTENT_HEIGHTS)
            seen["expanded"] = {
                "text": page.text_content("#toggle-text"),
                "open": page.eval_on_selector_all(".accordion > input:checked", "n => n.length"),
                "total": page.eval_on_selector_all(".accordion", "n => n.length"),
                "min_height": min(heights),
            }

            post = page.locator(".accordion", has=page.locator(".method", has_text="POST"))
            cell = post.locator(".sv-row .cell.v:not(.empty)").first
            cell.hover()
            link = post.locator("a.ref-link").first
            target = link.get_attribute("href")[1:]
            link.click()
            block = page.locator(f"[id='{target}']")
            seen["schema_view"] = {
                "rows": post.locator(".sv-row").count(),
                "tip": cell.get_attribute("data-tip"),
                "link_target": target,
                "target_open": block.evaluate("d => d.open"),
                "target_visible": block.locator(".sv").is_visible(),
                "target_text": block.locator(".sv").inner_text(),
            }
            page.screenshot(path=screenshot, full_page=True)

            page.click("#toggle-all")
            page.wait_for_timeout(400)
            heights = page.evaluate(SHOWN_CONTENT_HEIGHTS)
            seen["collapsed"] = {
                "text": page.text_content("#toggle-text"),
                "open": page.eval_on_selector_all(".accordion > input:checked", "n => n.length"),
                "max_height": max(heights),
            }
            seen["errors"] = errors

            seen["hostile"] = drive_hostile(browser, hostile)
        finally:
            browser.close()
    return seen


def drive_hostile(browser, hostile):
    errors = []
    pwned = []
    page = new_page(browser, errors)
    page.expose_function("pwned", lambda *arguments: pwned.append(list(arguments)))
    page.goto(pathlib.Path(hostile).as_uri())
    # Open everything and pass the pointer over every element, so that handlers a payload might
    # have planted get their chance to run.
    page.click("#toggle-all")
    page.evaluate("document.querySelectorAll('details').forEach(d => d.open = true)")
    page.evaluate("""() => {
        for (const node of document.querySelectorAll('body *')) {
            for (const type of ['mouseover', 'click', 'focus']) node.dispatchEvent(new Event(type, {bubbles: false}));
        }
    }""")
    page.wait_for_timeout(300)
    body_text = page.inner_text("body")
    return {
        "errors": errors,
        "pwned": pwned,
        "scripts": page.eval_on_selector_all("script", "n => n.length"),
        "event_attributes": page.evaluate("""() => {
            const found = [];
            for (const node of document.querySelectorAll('*'))
                for (const attribute of node.attributes)
                    if (attribute.name.startsWith('on')) found.push(node.tagName + ' ' + attribute.name);
            return found;
        }"""),
        "foreign_elements": page.eval_on_selector_all(
            "img, iframe, object, embed, form, a[href^='javascript']", "n => n.length"),
        "age": page.text_content(".time .rel"),
        "title": page.title(),
        "shown": {p: p.replace("\u00a0", " ").strip() in body_text.replace("\u00a0", " ") for p in PAYLOADS},
    }


if __name__ == "__main__":
    print(json.dumps(drive(*sys.argv[1:])))

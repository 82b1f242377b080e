#!/usr/bin/env bash
# Builds the module into a fresh virtualenv and runs the demo on the bookshop example API.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
python3 -m venv .venv-demo
.venv-demo/bin/python -m pip install -q --upgrade pip
.venv-demo/bin/python -m pip install -q "$root" flask
.venv-demo/bin/python examples/demo.py

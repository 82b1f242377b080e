"""A tiny bookshop API serving examples/bookshop/openapi.yaml, for the demo."""
from flask import Flask, jsonify, request

GENRES = {"fiction", "poetry", "history"}


def create_app() -> Flask:
    app = Flask("bookshop")
    books: dict[int, dict] = {
        1: {"id": 1, "title": "The Odyssey", "author": "Homer", "genre": "poetry"},
        2: {"id": 2, "title": "The Histories", "author": "Herodotus", "genre": "history"},
    }

    @app.get("/api/books")
    def list_books():
        limit = request.args.get("limit", default=100, type=int)
        genre = request.args.get("genre")
        found = [b for b in books.values() if genre is None or b.get("genre") == genre]
        return jsonify(found[:limit])

    @app.post("/api/books")
    def create_book():
        data = request.get_json(silent=True)
        if not isinstance(data, dict) or not data.get("title") or not data.get("author"):
            return jsonify({"error": "title and author are required"}), 400
        if "genre" in data and data["genre"] not in GENRES:
            return jsonify({"error": "unknown genre"}), 400
        book_id = max(books) + 1
        books[book_id] = {"id": book_id, **data}
        return jsonify(books[book_id]), 201

    @app.get("/api/books/<int:book_id>")
    def get_book(book_id: int):
        if book_id not in books:
            return jsonify({"error": "no such book"}), 404
        return jsonify(books[book_id])

    @app.delete("/api/books/<int:book_id>")
    def delete_book(book_id: int):
        books.pop(book_id, None)
        return "", 204

    return app

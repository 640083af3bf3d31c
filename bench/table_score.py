#!/usr/bin/env python3
"""How well folivane-convert keeps the rows of tables, on PDFs whose tables are known: every
NAME.pdf of the given folders that has a NAME.json beside it giving, page by page, the rows a
reader sees (lists of cells) and, by an empty list, the pages without a table (the table set of
tests/fixtures/tables by default).

Per document and overall:
- rows kept: the share of rows whose cells stand on one output line, in order (a cell's words
  together, other text allowed between cells), a line not much longer than the row (at most 1.3
  times its characters and 6 more, white space aside);
- exact: the share of rows for which that line's tab-separated fields are exactly the row's
  non-empty cells, white space aside (a merged, split or padded cell is not exact);
- false tables: pages without a table on which a line with a tab was written;
- prose: on pages with a table, how like the text with --tables off the text around the tables
  is (difflib's ratio over the lines that are neither tab-separated nor made only of table
  words, weighted by their number); and how many pages without a table differ from
  --tables off at all;
- layout: rows kept by `pdftotext -layout` on the same pages, as a reference."""
import argparse
import difflib
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
MARKER = re.compile(r"\n--- Page (\d+) ---\n")


def load_set(folders, corpus=None):
    """(name, pdf, truth) for every truth of the folders whose PDF is there: the PDF beside it
    of the same name, or the one that the truth's "pdf" names inside the corpus folder."""
    found = []
    for folder in folders:
        for truth_path in sorted(pathlib.Path(folder).glob("*.json")):
            truth = json.loads(truth_path.read_text())
            if "pdf" in truth:
                pdf = pathlib.Path(corpus or ".") / truth["pdf"]
            else:
                pdf = truth_path.with_suffix(".pdf")
            if pdf.exists():
                found.append((truth_path.stem, pdf, truth))
            else:
                print(f"{truth_path.name}: no {pdf}, left out", file=sys.stderr)
    return found


def folivane_pages(convert, pdfs, tables, scratch):
    """Each PDF's page texts as folivane-convert writes them, by the PDF's path."""
    out = pathlib.Path(scratch) / f"tables-{tables}"
    out.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(convert), "--ocr", "off", "--tables", tables, "--quiet", "-o", str(out)]
                   + [str(p) for p in pdfs], check=True, stdout=subprocess.DEVNULL)
    pages = {}
    for pdf in pdfs:
        text = (out / f"{pdf.stem}.txt").read_text(errors="replace")
        pages[pdf] = MARKER.split(text)[2::2]
    return pages


def layout_pages(pdf):
    """The page texts of `pdftotext -layout`, or None where it is not installed."""
    if not shutil.which("pdftotext"):
        return None
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], check=True,
                          capture_output=True).stdout.decode(errors="replace")
    pages = text.split("\f")
    return pages[:-1] if pages and not pages[-1].strip() else pages


def normalised(text):
    return " ".join(text.split())


def unspaced(text):
    """The text without white space: a superscript or a subscript comes out with a space before
    it from one program and without from another, and a reader sees the same cell."""
    return "".join(text.split())


def cells_in_order(cells, line):
    """Whether the non-empty cells stand on the line left to right, each cell's words together:
    a cell is a run of whole words, so that "12.3" is not found in "112.3"."""
    words = line.split()
    at = 0
    for cell in cells:
        want = unspaced(cell)
        if not want:
            continue
        while True:
            if at >= len(words):
                return False
            end, joined = at, ""
            while end < len(words) and len(joined) < len(want):
                joined += words[end]
                end += 1
            if joined == want:
                at = end
                break
            at += 1
    return True


def exact(cells, line):
    fields = [unspaced(f) for f in line.split("\t")]
    return [f for f in fields if f] == [unspaced(c) for c in cells if unspaced(c)]


def short_enough(cells, line):
    """Whether the line is not much longer than the row: a line that swallows a whole table (or
    a row and its neighbours) keeps no row, however its cells happen to fall in order on it."""
    row = len(unspaced("".join(cells)))
    return len(unspaced(line)) <= LONGER_AT_MOST * row + LONGER_SLACK


# A line may be this much longer than its row (note marks, a unit, a leader's dots) and keep it.
LONGER_AT_MOST = 1.3
LONGER_SLACK = 6


def rows_found(rows, text):
    """(rows kept, exact rows): each row takes the first line not yet taken on which its cells
    stand in order and that is not much longer than the row, an exact one first."""
    lines = text.split("\n")
    taken = set()
    kept = exact_rows = 0
    for cells in rows:
        candidates = [i for i, line in enumerate(lines)
                      if i not in taken and short_enough(cells, line)
                      and cells_in_order(cells, line)]
        if not candidates:
            continue
        exacts = [i for i in candidates if exact(cells, lines[i])]
        taken.add((exacts or candidates)[0])
        kept += 1
        exact_rows += 1 if exacts else 0
    return kept, exact_rows


def prose_lines(text, rows):
    """The page's lines other than table rows: not tab-separated, and not made only of the words
    of the page's table cells (a table read column by column)."""
    table_words = {w for cells in rows for cell in cells for w in cell.split()}
    table_cells = [unspaced(cell) for cells in rows for cell in cells]
    out = []
    for line in text.split("\n"):
        # Dot leaders between a row's label and its figures are no prose either.
        words = [w for w in line.split() if w.strip(".\u00b7\u2026_")]
        if not words or "\t" in line or all(w in table_words for w in words):
            continue
        # A piece of a cell that its reader split elsewhere than at a space: "(km2" and ")";
        # but a figure alone, a page number say, is found in too many cells to tell.
        piece = unspaced(line)
        if piece.strip("0123456789.,") and any(piece in cell for cell in table_cells):
            continue
        out.append(" ".join(words))
    return out


def prose_similarity(on, off, rows):
    """(ratio, number of lines) of the text around the tables with the finder against without."""
    a, b = prose_lines(on, rows), prose_lines(off, rows)
    if not a and not b:
        return 1.0, 0
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio(), max(len(a), len(b))


def score_document(truth, on_pages, off_pages, layout=None):
    """The figures of one document from its page texts with and without the finder (and those
    of pdftotext -layout, when given)."""
    result = {"rows": 0, "kept": 0, "exact": 0, "table_pages": 0, "plain_pages": 0,
              "false_tables": 0, "plain_changed": 0, "prose_weighted": 0.0, "prose_lines": 0,
              "layout_kept": None if layout is None else 0, "pages_differ": False}
    pages = truth["pages"]
    if len(on_pages) != len(pages) or len(off_pages) != len(pages):
        result["pages_differ"] = True
    for n, page in enumerate(pages):
        rows = page["rows"]
        on = on_pages[n] if n < len(on_pages) else ""
        off = off_pages[n] if n < len(off_pages) else ""
        if rows:
            result["table_pages"] += 1
            kept, exact_rows = rows_found(rows, on)
            result["rows"] += len(rows)
            result["kept"] += kept
            result["exact"] += exact_rows
            if layout is not None:
                result["layout_kept"] += rows_found(rows, layout[n] if n < len(layout) else "")[0]
            ratio, weight = prose_similarity(on, off, rows)
            result["prose_weighted"] += ratio * weight
            result["prose_lines"] += weight
        else:
            # Here the whole page is prose, and any change counts.
            result["plain_pages"] += 1
            result["false_tables"] += 1 if "\t" in on else 0
            result["plain_changed"] += 1 if on != off else 0
    return result


def total(results):
    keys = ["rows", "kept", "exact", "table_pages", "plain_pages", "false_tables",
            "plain_changed", "prose_weighted", "prose_lines"]
    out = {k: sum(r[k] for r in results) for k in keys}
    layouts = [r["layout_kept"] for r in results]
    out["layout_kept"] = None if None in layouts else sum(layouts)
    out["pages_differ"] = any(r["pages_differ"] for r in results)
    return out


def share(part, whole):
    return part / whole if whole else None


def summary(result):
    """The shares of a document's or the whole set's figures."""
    return {"rows": result["rows"],
            "row_integrity": share(result["kept"], result["rows"]),
            "exact_rows": share(result["exact"], result["rows"]),
            "false_table_pages": result["false_tables"],
            "pages_without_table": result["plain_pages"],
            "plain_pages_changed": result["plain_changed"],
            # No prose at all is prose unchanged.
            "prose_similarity": result["prose_weighted"] / result["prose_lines"]
            if result["prose_lines"] else 1.0,
            "layout_row_integrity": None if result["layout_kept"] is None
            else share(result["layout_kept"], result["rows"])}


def score_set(convert, folders, with_layout=True, corpus=None):
    """{name: figures} for every document of the folders, and the overall figures."""
    documents = load_set(folders, corpus)
    if not documents:
        raise SystemExit(f"no PDF with a truth beside it in {', '.join(map(str, folders))}")
    pdfs = [pdf for _, pdf, _ in documents]
    with tempfile.TemporaryDirectory() as scratch:
        on = folivane_pages(convert, pdfs, "on", scratch)
        off = folivane_pages(convert, pdfs, "off", scratch)
    per_document = {}
    for name, pdf, truth in documents:
        layout = layout_pages(pdf) if with_layout else None
        per_document[name] = score_document(truth, on[pdf], off[pdf], layout)
    return per_document, total(per_document.values())


def percent(value):
    return "-" if value is None else f"{100 * value:5.1f}"


def report(per_document, overall):
    print(f"{'document':<22} {'rows':>5} {'kept %':>7} {'exact %':>7} {'layout %':>8} "
          f"{'false':>6} {'prose':>6}")
    for name, result in list(per_document.items()) + [("overall", overall)]:
        s = summary(result)
        false = f"{s['false_table_pages']}/{s['pages_without_table']}" \
            if s["pages_without_table"] else "-"
        note = "  (page count differs from the truth)" if result["pages_differ"] else ""
        print(f"{name:<22} {s['rows']:>5} {percent(s['row_integrity']):>7} "
              f"{percent(s['exact_rows']):>7} {percent(s['layout_row_integrity']):>8} "
              f"{false:>6} {s['prose_similarity']:6.3f}{note}")
    s = summary(overall)
    print(f"\nrows kept on one line: {percent(s['row_integrity']).strip()} % "
          f"(pdftotext -layout: {percent(s['layout_row_integrity']).strip()} %), "
          f"exact rows: {percent(s['exact_rows']).strip()} %, "
          f"false-table pages: {s['false_table_pages']} of {s['pages_without_table']}, "
          f"pages without a table unlike --tables off: {s['plain_pages_changed']}, "
          f"prose around tables like --tables off: {s['prose_similarity']:.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--convert", default=str(HERE.parent / "build" / "bin" / "folivane-convert"),
                        help="the folivane-convert to measure (default: the build's)")
    parser.add_argument("--set", action="append", dest="folders",
                        help="a folder of PDFs with NAME.json truths beside them, or of truths "
                             "that name a PDF of the corpus; may be given more than once "
                             "(default: the table fixtures)")
    parser.add_argument("--corpus", default=str(HERE.parent.parent / "shared" / "corpus"),
                        help="where the PDFs named by bench/table_truth's truths are (default: "
                             "shared/corpus beside the repository)")
    parser.add_argument("--no-layout", action="store_true",
                        help="leave out pdftotext -layout")
    parser.add_argument("--json", action="store_true",
                        help="print the figures as JSON instead of a table")
    args = parser.parse_args()
    folders = args.folders or [str(HERE.parent / "tests" / "fixtures" / "tables")]
    per_document, overall = score_set(args.convert, folders, not args.no_layout, args.corpus)
    if args.json:
        json.dump({"documents": {n: summary(r) for n, r in per_document.items()},
                   "overall": summary(overall)}, sys.stdout, indent=1)
        print()
    else:
        report(per_document, overall)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The table scorer (bench/table_score.py) counts what it says it counts, and the table set's
truth describes its PDFs. Outputs of known faults are made from each fixture's truth and the
program's own text with --tables off, and the scorer must rate each as it deserves. Then the
table finder, scored on the set: every row of every document on a line of its own, no table on a
page without one, the prose around tables as without the finder."""
import argparse
import json
import pathlib
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "bench"))
import table_score  # noqa: E402

ARGS = None


def rows_as_lines(rows, join=lambda cells: "\t".join(cells)):
    return "\n".join(join(cells) for cells in rows)


def non_empty(cells):
    return [c for c in cells if c]


class TableScoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.documents = table_score.load_set(ARGS.set, ARGS.corpus)
        pdfs = [pdf for _, pdf, _ in cls.documents]
        with tempfile.TemporaryDirectory() as scratch:
            cls.off = table_score.folivane_pages(ARGS.convert, pdfs, "off", scratch)
            cls.on = table_score.folivane_pages(ARGS.convert, pdfs, "on", scratch)

    def pages_made(self, truth, pdf, table_page):
        """Each page's text made from the truth: table_page(rows, prose lines) for a page with a
        table, the text with --tables off for one without."""
        made = []
        for page, off in zip(truth["pages"], self.off[pdf]):
            rows = page["rows"]
            made.append(table_page(rows, table_score.prose_lines(off, rows)) if rows else off)
        return made

    def scored(self, table_page, plain_page=None):
        """The set's overall figures for outputs made page by page."""
        return table_score.total(self.scored_documents(table_page, plain_page))

    def scored_documents(self, table_page, plain_page=None):
        """The figures of every document for outputs made page by page."""
        results = []
        for _, pdf, truth in self.documents:
            made = self.pages_made(truth, pdf, table_page)
            if plain_page:
                made = [text if page["rows"] else plain_page(text)
                        for page, text in zip(truth["pages"], made)]
            results.append(table_score.score_document(truth, made, self.off[pdf]))
        return results

    def test_the_truth_describes_the_pdfs(self):
        self.assertGreaterEqual(len(self.documents), 10)
        for name, pdf, truth in self.documents:
            with self.subTest(name):
                self.assertEqual(len(self.off[pdf]), len(truth["pages"]))
                self.assertEqual(len(self.on[pdf]), len(truth["pages"]))
                for page, off, on in zip(truth["pages"], self.off[pdf], self.on[pdf]):
                    # Every cell is somewhere on its page, read one way or the other (reading
                    # order alone may put a lone dash elsewhere), white space aside.
                    text = table_score.unspaced(off) + "\n" + table_score.unspaced(on)
                    for cells in page["rows"]:
                        self.assertGreaterEqual(len(non_empty(cells)), 2, cells)
                        for cell in non_empty(cells):
                            self.assertIn(table_score.unspaced(cell), text, cells)
        kinds = [bool(p["rows"]) for _, _, truth in self.documents for p in truth["pages"]]
        self.assertIn(True, kinds)
        self.assertIn(False, kinds)

    def test_faults_in_rows(self):
        all_rows = [cells for _, _, truth in self.documents for p in truth["pages"]
                    for cells in p["rows"]]
        multi_word = sum(1 for cells in all_rows if any(len(c.split()) > 1 for c in cells))
        self.assertGreater(multi_word, 0)
        # (what the output does to every row, rows kept, exact rows)
        cases = {
            "every row whole": (lambda r: "\t".join(r), len(all_rows), len(all_rows)),
            "empty fields around the cells": (lambda r: "\t" + "\t\t".join(r) + "\t",
                                              len(all_rows), len(all_rows)),
            "the last two cells merged": (lambda r: "\t".join(non_empty(r)[:-2] + [
                " ".join(non_empty(r)[-2:])]), len(all_rows), 0),
            "cells separated by spaces only": (lambda r: "  ".join(r), len(all_rows), 0),
            "dot leaders left in the first cell": (
                lambda r: "\t".join([r[0] + " . . . . ."] + r[1:]), len(all_rows), 0),
            "a cell of several words split in two": (
                lambda r: "\t".join("\t".join(c.split(" ", 1)) for c in r), len(all_rows),
                len(all_rows) - multi_word),
            "one cell a line": (lambda r: "\n".join(r), 0, 0),
            "cells right to left": (lambda r: "\t".join(reversed(r)), 0, 0),
            "a digit before every cell": (lambda r: "\t".join("1" + c if c else c for c in r),
                                          0, 0),
        }
        for what, (join, kept, exact) in cases.items():
            with self.subTest(what):
                result = self.scored(
                    lambda rows, prose: "\n".join(prose) + "\n" + rows_as_lines(rows, join))
                self.assertEqual(result["rows"], len(all_rows))
                self.assertEqual(result["kept"], kept)
                self.assertEqual(result["exact"], exact)

    def test_a_line_that_swallows_a_table_keeps_no_row(self):
        rows = [["Region", "Population", "Area"], ["North", "1 234 567", "12.5"],
                ["South", "98 765", "7.25"], ["East", "4 321", "0.5"]]
        cases = {
            "a row a line": ("\n".join("\t".join(r) for r in rows), 4),
            "a row a line, with note marks and units": (
                "\n".join("\t".join(r) + " (a) km2" for r in rows), 4),
            "the whole table on one line": (" ".join(" ".join(r) for r in rows), 0),
            "two rows a line": ("\t".join(rows[0] + rows[1]) + "\n" +
                                "\t".join(rows[2] + rows[3]), 0),
        }
        for what, (text, kept) in cases.items():
            with self.subTest(what):
                self.assertEqual(table_score.rows_found(rows, text)[0], kept)

    def test_perfect_output_scores_one(self):
        result = table_score.summary(self.scored(
            lambda rows, prose: "\n".join(prose[:1]) + "\n" + rows_as_lines(rows) + "\n" +
            "\n".join(prose[1:])))
        self.assertEqual(result["row_integrity"], 1.0)
        self.assertEqual(result["exact_rows"], 1.0)
        self.assertEqual(result["false_table_pages"], 0)
        self.assertEqual(result["plain_pages_changed"], 0)
        self.assertEqual(result["prose_similarity"], 1.0)

    def test_false_tables_are_pages_without_a_table_that_got_a_tab(self):
        plain_pages = sum(1 for _, _, t in self.documents for p in t["pages"] if not p["rows"])
        # (what is added to every page without a table, false-table pages)
        for what, plain_page, false in [
                ("a tab-separated line", lambda text: text + "\nNorth\tSouth\tEast\n",
                 plain_pages),
                ("one more line, no tab", lambda text: text + "\nNorth South East\n", 0)]:
            with self.subTest(what):
                # Table pages get a tab-separated line in both cases: they never count.
                result = self.scored(lambda rows, prose: "\n".join(prose) + "\nx\ty\n",
                                     plain_page)
                self.assertEqual(result["false_tables"], false)
                self.assertEqual(result["plain_changed"], plain_pages)
                # The prose around tables is another matter.
                self.assertEqual(table_score.summary(result)["prose_similarity"], 1.0)

    def test_prose_out_of_order_or_taken_into_a_table(self):
        for what, page in [
                ("prose lines in reverse order",
                 lambda rows, prose: "\n".join(reversed(prose)) + "\n" + rows_as_lines(rows)),
                ("the last prose line taken into the table",
                 lambda rows, prose: "\n".join(prose[:-1]) + "\n" + prose[-1] + "\t\t\n" +
                 rows_as_lines(rows))]:
            with self.subTest(what):
                # Every document with a table has prose around it, and each one notices.
                for (name, _, truth), result in zip(self.documents, self.scored_documents(page)):
                    if result["rows"]:
                        result = table_score.summary(result)
                        self.assertEqual(result["row_integrity"], 1.0, name)
                        self.assertLess(result["prose_similarity"], 1.0, name)

    def test_what_counts_as_prose(self):
        rows = [["Area (km2)", "Capital"], ["338,424", "Helsinki"]]
        cases = [("(km2", False), (")", False), ("338,424", False), ("Helsinki Capital", False),
                 ("Area\t338,424", False), ("3", True), ("Table 1: Area", True),
                 ("The capital is Helsinki.", True)]
        for line, prose in cases:
            with self.subTest(line=line):
                self.assertEqual(table_score.prose_lines(line, rows) != [], prose)

    def test_words_of_a_cell_are_matched_whole_and_together(self):
        cases = [(["All ages", "12.3", "14.1"], "All ages . . . . 12.3 14.1", True),
                 (["All ages", "12.3", "14.1"], "All ages\t112.3\t14.1", False),
                 (["All ages", "12.3", "14.1"], "All\t12.3 ages\t14.1", False),
                 (["", "Men", "", "Women"], "Men\tWomen", True),
                 (["27", "16"], "27 16", True),
                 (["27", "16"], "2716", False),
                 (["Area (km2)", "83,879"], "Area (km 2 )\t83,879", True),
                 (["Area (km2)", "83,879"], "Area (km 2\t83,879", False),
                 (["1.1", "1.1", "1.2"], "1.1\t1.2\t1.1", False)]
        for cells, line, kept in cases:
            with self.subTest(line=line):
                self.assertEqual(table_score.cells_in_order(cells, line), kept)

    def test_the_finder_keeps_every_row_of_the_set(self):
        for name, pdf, truth in self.documents:
            with self.subTest(name):
                result = table_score.score_document(truth, self.on[pdf], self.off[pdf])
                self.assertEqual(result["kept"], result["rows"])
                self.assertEqual(result["false_tables"], 0)
                self.assertEqual(result["plain_changed"], 0)
                if result["rows"]:
                    summary = table_score.summary(result)
                    # A cell may take in a word too many or too few, now and then.
                    self.assertGreaterEqual(summary["exact_rows"], 0.9)
                    self.assertGreaterEqual(summary["prose_similarity"], 0.99)


class RealSetTest(unittest.TestCase):
    """The finder on tables that other people made: no document keeps fewer rows than its floor,
    no page without a table gets one, and every page without a table is as without the finder
    or holds a block written as printed with the same characters."""

    def test_no_document_keeps_fewer_rows_than_before(self):
        if not ARGS.real:
            self.skipTest("no --real set given")
        self.assertTrue(pathlib.Path(ARGS.real).is_dir(), f"{ARGS.real}: no such folder")
        floors = json.loads(pathlib.Path(ARGS.floors).read_text())["documents"]
        documents = table_score.load_set([ARGS.real])
        self.assertGreaterEqual(len(documents), len(floors))
        pdfs = [pdf for _, pdf, _ in documents]
        with tempfile.TemporaryDirectory() as scratch:
            off = table_score.folivane_pages(ARGS.convert, pdfs, "off", scratch)
            on = table_score.folivane_pages(ARGS.convert, pdfs, "on", scratch)
        for name, pdf, truth in documents:
            with self.subTest(name):
                result = table_score.score_document(truth, on[pdf], off[pdf])
                self.assertEqual(result["false_tables"], 0)
                floor = floors.get(name, {"kept": 0, "exact": 0})
                self.assertGreaterEqual(result["kept"], floor["kept"])
                self.assertGreaterEqual(result["exact"], floor["exact"])
                for page, a, b in zip(truth["pages"], on[pdf], off[pdf]):
                    if not page["rows"] and "\t" not in a:
                        self.assertEqual(sorted(a.split()), sorted(b.split()))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--convert", required=True)
    parser.add_argument("--set", action="append", required=True,
                        help="a folder of truths (the table set, bench/table_truth)")
    parser.add_argument("--corpus", help="the folder of the PDFs that truths name")
    parser.add_argument("--real", help="a folder of real documents' truths beside their PDFs")
    parser.add_argument("--floors", default=str(HERE / "tables_real_floors.json"),
                        help="the rows each document of the real set keeps at least")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)

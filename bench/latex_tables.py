#!/usr/bin/env python3
"""A table set kept apart from the one the finder was built on: documents typeset with LaTeX
(Debian's texlive-latex-base and texlive-latex-recommended: booktabs, multicol, tabularx,
longtable), written with the truth of their rows beside them in the format of
tests/fixtures/tables, so that `python3 bench/table_score.py --set DIR` scores a build on tables
whose typesetting the finder's rules were not fitted to.

    python3 bench/latex_tables.py OUT_DIR && python3 bench/table_score.py --set OUT_DIR

Two-column articles with tables across both columns and inside one, booktabs rules with a
heading over two columns, a wrapped text column, dot leaders drawn by \\dotfill, a table that
runs over a page break, and pages without a table (three columns of prose, a displayed formula
and an itemised list). Nothing here is committed output: the PDFs are made where asked."""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures"))
from table_fixtures import prose  # noqa: E402

PREAMBLE = r"""\documentclass[10pt%s]{article}
\usepackage[utf8]{inputenc}
\usepackage[letterpaper,margin=0.9in]{geometry}
\usepackage{booktabs,multicol,tabularx,longtable}
\pagestyle{empty}
\begin{document}
"""


def tex_escape(text):
    return text.replace("%", r"\%").replace("&", r"\&")


def tabular_rows(rows):
    return "\n".join(" & ".join(tex_escape(c) for c in row) + r" \\" for row in rows)


def article_two_columns():
    """A two-column article: a booktabs table across both columns (a heading over two columns
    with a rule under it), then a narrow table inside the left column, prose around."""
    head = [["", "Men", "", "Women", ""], ["Region", "2015", "2020", "2015", "2020"]]
    body = [["North", "412.5", "430.1", "398.2", "415.7"],
            ["South", "1,020.3", "1,044.8", "1,004.6", "1,031.2"],
            ["East", "870.0", "866.4", "902.3", "899.9"],
            ["West", "455.1", "470.6", "560.4", "575.0"],
            ["Islands", "61.7", "60.2", "58.8", "57.9"],
            ["All regions", "2,819.6", "2,872.1", "2,924.3", "2,979.7"]]
    small = [["Year", "Sites", "Reports"], ["2019", "1,250", "98"], ["2020", "980", "1,002"],
             ["2021", "1,115", "1,310"], ["2022", "1,204", "1,287"]]
    wide = (r"\begin{table*}[t]\centering\caption{People by region and sex (thousands)}" "\n"
            r"\begin{tabular}{lrrrr}\toprule" "\n"
            r" & \multicolumn{2}{c}{Men} & \multicolumn{2}{c}{Women} \\"
            r"\cmidrule(lr){2-3}\cmidrule(lr){4-5}" "\n"
            + tabular_rows(head[1:]) + r"\midrule" "\n" + tabular_rows(body) +
            r"\bottomrule\end{tabular}\end{table*}" "\n")
    narrow = (r"\begin{table}[h]\centering\caption{Reports by year}" "\n"
              r"\begin{tabular}{rrr}\toprule" "\n" + tabular_rows(small[:1]) + r"\midrule" "\n" +
              tabular_rows(small[1:]) + r"\bottomrule\end{tabular}\end{table}" "\n")
    text = (PREAMBLE % ",twocolumn" + wide + r"\section{Results}" + prose(6, 0) + "\n\n" +
            prose(5, 3) + "\n\n" + narrow + prose(7, 5) + "\n\n" + prose(8, 1) + "\n\n" +
            prose(6, 7) + "\n\\end{document}\n")
    return text, [[["", "Men", "", "Women", ""]] + head[1:] + body + small]


def wrapped_and_leaders():
    """A table whose last column wraps (tabularx), with horizontal rules only at top, under the
    header and at the bottom; then a table of figures with dot leaders drawn by \\dotfill."""
    wrapped = [["Substance", "Threshold", "Remarks"],
               ["Carbon monoxide", "500,000", "none"],
               ["Chlorine", "10,000", "reported as chlorine, whatever the form in which it leaves "
                "the site, and measured at the stack where the stack is monitored"],
               ["Nitrogen oxides", "100,000", "as nitrogen dioxide"],
               ["Particulate matter", "50,000", "smaller than ten micrometres, measured as a "
                "yearly mean"]]
    leaders = [["Characteristic", "Men", "Women"], ["All ages", "12.3", "14.1"],
               ["Under 18 years", "9.8", "10.2"], ["18 to 24 years", "15.2", "17.9"],
               ["25 to 44 years", "13.0", "14.4"], ["65 years and over", "10.1", "12.8"],
               ["Living alone", "16.4", "19.3"]]
    first = (r"\begin{center}\begin{tabularx}{\textwidth}{llX}\toprule" "\n" +
             tabular_rows(wrapped[:1]) + r"\midrule" "\n" + tabular_rows(wrapped[1:]) +
             r"\bottomrule\end{tabularx}\end{center}" "\n")
    dotted = "\n".join(tex_escape(r[0]) + r" \dotfill & " + r[1] + " & " + r[2] + r" \\"
                       for r in leaders[1:])
    second = (r"\begin{center}\begin{tabular}{p{2.6in}rr}" "\n" + tabular_rows(leaders[:1]) +
              r"\hline" "\n" + dotted + r"\end{tabular}\end{center}" "\n")
    text = (PREAMBLE % "" + prose(4, 2) + "\n\n" + first + prose(3, 6) + "\n\n" + second +
            prose(4, 9) + "\n\\end{document}\n")
    return text, [wrapped + leaders]


def long_table():
    """A longtable of 60 rows that runs over a page break, its header repeated on the second
    page."""
    rows = [[f"District {n:02d}", f"{(n * 7919) % 90000 + 10000:,}", f"{(n * 31) % 97 + 1}",
             f"{((n * 13) % 50) / 10:.1f}"] for n in range(1, 61)]
    head = ["District", "Persons", "Schools", "Change"]
    table = (r"\begin{longtable}{lrrr}\toprule" "\n" + tabular_rows([head]) +
             r"\midrule\endhead" "\n" + r"\bottomrule\endfoot" "\n" + tabular_rows(rows) +
             r"\end{longtable}" "\n")
    text = PREAMBLE % "" + prose(5, 0) + "\n\n" + table + prose(3, 4) + "\n\\end{document}\n"
    # Where the page breaks is LaTeX's business: the truth is split after typesetting.
    return text, [[head] + rows]


def no_tables():
    """Pages without a table: three columns of prose, then a displayed formula and an itemised
    list in two columns."""
    page1 = (r"\begin{multicols}{3}" + "\n\n".join(prose(6, k) for k in range(0, 12, 3)) +
             r"\end{multicols}\newpage" "\n")
    page2 = (r"\begin{multicols}{2}" + prose(4, 1) + "\n" +
             r"\[ x_{n+1} = x_n - \frac{f(x_n)}{f'(x_n)}, \qquad n = 0, 1, 2, \ldots \]" + "\n" +
             r"\begin{itemize}\item Every household was asked once." "\n"
             r"\item Answers were checked by hand.\item Missing answers were carried over."
             r"\end{itemize}" + prose(8, 5) + r"\end{multicols}" "\n")
    return PREAMBLE % "" + page1 + page2 + "\\end{document}\n", [[], []]


DOCUMENTS = {"latex-article": article_two_columns, "latex-wrapped-leaders": wrapped_and_leaders,
             "latex-long-table": long_table, "latex-no-tables": no_tables}


def typeset(text, name, scratch):
    source = pathlib.Path(scratch) / f"{name}.tex"
    source.write_text(text)
    for _ in range(2):
        subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", source.name],
                       cwd=scratch, check=True, stdout=subprocess.DEVNULL,
                       env={"PATH": "/usr/bin:/bin", "SOURCE_DATE_EPOCH": "1700000000",
                            # where TeX keeps the bitmap fonts it makes on first use
                            "HOME": os.environ.get("HOME", scratch)})
    return pathlib.Path(scratch) / f"{name}.pdf"


def split_over_pages(pdf, pages):
    """The truth's rows page by page, as LaTeX placed them: a row stands on every page whose text
    holds each of its cells (a running header is repeated; floats move)."""
    count = int(subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True)
                .stdout.split("Pages:")[1].split()[0])
    if count == len(pages):
        return pages
    rows = [row for page in pages for row in page]
    placed = []
    for page in range(1, count + 1):
        text = " ".join(subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), str(pdf),
                                        "-"], capture_output=True, text=True, check=True)
                        .stdout.split())
        placed.append([r for r in rows if all(" ".join(c.split()) in text for c in r if c)])
    return placed


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "latex-tables")
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for name, make in DOCUMENTS.items():
            text, rows = make()
            pdf = typeset(text, name, scratch)
            rows = split_over_pages(pdf, rows)
            (out / f"{name}.pdf").write_bytes(pdf.read_bytes())
            truth = {"what": " ".join(make.__doc__.split()),
                     "pages": [{"rows": page_rows} for page_rows in rows]}
            (out / f"{name}.json").write_text(json.dumps(truth, indent=1) + "\n")
            print("wrote", out / f"{name}.pdf")


if __name__ == "__main__":
    main()

// Tables come out row by row, the prose around them in reading order, and pages without a table
// exactly as without the table finder.

#include "convert/tables/tables.h"

#include "convert/tables/printed.h"
#include "convert/tables/text_check.h"

#include "convert/reading/page_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace folivane::convert {
namespace {

using folivane::testing::lines_of;

const std::string fixtures = FOLIVANE_FIXTURES;

std::string read(const std::string& name, bool tables) {
    reading_options options;
    options.tables = tables;
    options.ocr.enabled = false;
    return read_pdf(fixtures + "/" + name, options).text;
}

// The pages of a document text, without their markers.
std::vector<std::string> pages_of(const std::string& text) {
    std::vector<std::string> pages;
    size_t at = text.find("\n--- Page ");
    while (at != std::string::npos) {
        const size_t from = text.find('\n', at + 1) + 1;
        const size_t next = text.find("\n--- Page ", from);
        pages.push_back(
            text.substr(from, next == std::string::npos ? std::string::npos : next - from));
        at = next;
    }
    return pages;
}

// How much of two texts' words agree in order: twice their longest common subsequence over both
// lengths (1 for the same words, white space aside).
double similarity(const std::string& a, const std::string& b) {
    auto words = [](const std::string& text) {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            found.push_back(word);
        }
        return found;
    };
    const std::vector<std::string> x = words(a);
    const std::vector<std::string> y = words(b);
    if (x.empty() && y.empty()) {
        return 1;
    }
    std::vector<size_t> previous(y.size() + 1);
    std::vector<size_t> current(y.size() + 1);
    for (size_t i = 1; i <= x.size(); ++i) {
        for (size_t j = 1; j <= y.size(); ++j) {
            current[j] =
                x[i - 1] == y[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        }
        std::swap(previous, current);
    }
    return 2.0 * static_cast<double>(previous[y.size()]) / static_cast<double>(x.size() + y.size());
}

TEST(tables, come_out_row_by_row_with_tab_separated_cells) {
    struct case_ {
        const char* file;
        std::vector<std::string> rows; // in order, each a whole line of the output
    };
    const case_ cases[] = {
        {"tables-between-paragraphs.pdf",
         {"Substance\tAir\tWater\tLand", "Carbon dioxide\t10 000\t20\t20", "Methane\t100\t-\t-",
          "Ammonia\t10\t5\t-",
          // Numbers aligned right.
          "Year\tSites\tReports\tTonnes", "2019\t1 250\t98\t1 234 567", "2020\t980\t1 002\t45 600",
          "2021\t15\t11 310\t7"}},
        {"prose-columns-over-table.pdf",
         {"Country\tCapital\tArea\tPeople", "Austria\tVienna\t83 879\t8.9",
          "Belgium\tBrussels\t30 689\t11.5", "Denmark\tCopenhagen\t42 951\t5.8"}},
        // A cell wrapped over two lines, with the row's other cells level with its middle, and
        // a last cell wrapped below its row, each stays one cell.
        {"wrapped-cells-table.pdf",
         {"Substance name\tThreshold to air\tRemarks", "Carbon monoxide gas\t500 000\tnone at all",
          "Chlorine and inorganic compounds (as HCl)\t10 000\tas chlorine",
          "Nitrogen oxides\t100 000\tas nitrogen dioxide"}},
        {"ruled-table.pdf",
         {"Item\tCount\tPrice\tTotal", "Pencils\t12\t0.50\t6.00", "Notebooks\t3\t2.10\t6.30",
          "Erasers\t5\t0.20\t1.00"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = lines_of(read(c.file, true));
        std::vector<std::string> with_tabs;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(with_tabs),
                     [](const std::string& line) { return line.find('\t') != std::string::npos; });
        EXPECT_EQ(with_tabs, c.rows) << c.file;
    }
}

TEST(tables, hard_layouts_keep_their_rows_whole) {
    struct case_ {
        const char* file;
        std::vector<std::string> lines; // each somewhere in the output, whole
    };
    const case_ cases[] = {
        // Two value columns half a line height apart.
        {"tables/narrow-gap.pdf", {"Clerks\t21\t73\t94\t5", "Trades\t135\t11\t146\t4"}},
        // Labels run out in dot leaders; the header stands across a rule from the rows.
        {"tables/dot-leaders.pdf",
         {"Characteristic\tMen\tWomen", "All ages\t12.3\t14.1", "In paid work\t8.6\t9.9"}},
        // In one column of two, prose beside it; the total across a rule below.
        {"tables/column-table.pdf",
         {"Region\t2022\t2023\tChange", "North east\t882\t901\t2.2",
          "All regions\t10,148\t10,424\t2.7", "Readers who compare years should note that the"}},
        // Two tables, each with columns of its own.
        {"tables/stacked-tables.pdf",
         {"Household type\tNumber\tShare\tPersons", "Single parent\t98,700\t7.4\t254,100",
          "Tenure\tOwned\tRented\tOther", "Farm dwellings\t86\t9\t5"}},
        // Wrapped cells, in a ruled grid and without rules.
        {"tables/wrapped-cells.pdf",
         {"Chlorine and inorganic compounds (as hydrogen chloride)\t10,000\treported as "
          "chlorine, whatever the form in which it leaves the site",
          "Advice on benefits and allowances for families\t41\t312\t18,204",
          "Housing\t17\t96\t5,310"}},
        // A header over several columns stays a row of its own, in the columns it overlaps most; a
        // header of two lines is one row; section lines of one cell are lines of their own.
        {"tables/dense-numeric.pdf",
         {"\t\tBoth sexes\t\t\t\tMale\t\t\tFemale\t", "Thousands", "Per cent of all ages",
          "District\tTotal persons\tUnder 5 years\t5 to 17 years\t18 to 24 years\t25 to 44 "
          "years\t45 to 64 years\t65 years and over\tMedian age\tPersons per household\tOwner "
          "occupied"}},
        // Right under two columns of prose, whose last lines stay prose.
        {"tables/prose-over-table.pdf",
         {"Country\tCapital\tArea\tPeople\tDensity", "Portugal\tLisbon\t92,212\t10.4\t113",
          "except the oldest one."}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = lines_of(read(c.file, true));
        for (const std::string& expected : c.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
                << c.file << ": " << expected;
        }
    }
}

TEST(tables, keep_every_line_of_the_reading_order_with_every_character) {
    size_t with_tables = 0;
    for (const std::string& folder : {fixtures, fixtures + "/tables"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".pdf" || name == "not-a-pdf.pdf" ||
                name == "user-password.pdf" || name == "latin1-password.pdf" ||
                name == "page-tree-loop.pdf") {
                continue;
            }
            const std::string file = folder == fixtures ? name : "tables/" + name;
            const std::vector<std::string> on = pages_of(read(file, true));
            const std::vector<std::string> off = pages_of(read(file, false));
            ASSERT_EQ(on.size(), off.size()) << file;
            for (size_t i = 0; i < on.size(); ++i) {
                if (on[i].find('\t') != std::string::npos) {
                    ++with_tables;
                    EXPECT_EQ(why_a_line_is_not_kept(off[i], on[i]), "")
                        << file << " page " << i + 1;
                }
            }
        }
    }
    EXPECT_GE(with_tables, 15u);
}

// The lines of the first page right under its opening paragraph (three lines and the empty one
// after them), where the fixtures that show one table put it.
std::vector<std::string> rows_under_the_paragraph(const std::string& name, size_t count) {
    const std::vector<std::string> lines = lines_of(pages_of(read(name, true))[0]);
    const size_t first = std::min<size_t>(4, lines.size());
    return {lines.begin() + static_cast<std::ptrdiff_t>(first),
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), first + count))};
}

TEST(tables, keep_cells_of_dots_and_take_only_leaders_for_no_text) {
    // Missing figures written as dots, a figure and a word that run out into three dots, and a
    // label whose leader runs to its figures.
    const std::vector<std::string> rows = rows_under_the_paragraph("dots-in-cells.pdf", 6);
    EXPECT_EQ(rows, (std::vector<std::string>{"Region\t2019\t2020\t2021", "North\t12...\t..\t7.5",
                                              "South\t3.1\t...\t.", "East\t4.0\t5.5\t6.0",
                                              "West\t..\t2.2\tetc...", "Total\t19.6\t7.7\t13.5"}));
}

TEST(tables, find_figures_set_with_letter_spacing_that_the_kerning_takes_back) {
    // Each character's advance runs far past the character: taken by the advance's middle, the
    // last figures of a column fell outside the table and the page kept its reading order.
    const std::vector<std::string> rows = rows_under_the_paragraph("letter-spaced-figures.pdf", 4);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "State\tPermit\tHandgun\tTotals", "Alabama\t18,870\t23,022\t71,137",
                        "Alaska\t209\t3,062\t7,095", "Arizona\t2,303\t12,382\t27,087"}));
}

TEST(tables, gather_a_header_whose_lines_the_reader_reads_across_its_cells) {
    // The reader takes "from SBI from" for one line; the header's cells hold its parts.
    const std::vector<std::string> rows = rows_under_the_paragraph("headers-across-cells.pdf", 5);
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "States\tLoans from SBI & Banks\tLoans from NCDC\tLoans from LIC\tMarket Loans",
                  "Assam\t12.69\t10.02\t2.41\t0.26", "Bihar\t40.75\t41.54\t-\t-1.42",
                  "Goa\t1.4\t1.02\t-\t0.38", "Kerala\t29.03\t24.91\t-\t4.11"}));
}

TEST(tables, find_a_table_turned_sideways_in_the_direction_of_its_text) {
    // Drawn a quarter turn either way, and upright on a page that /Rotate turns.
    const std::vector<std::string> pages = pages_of(read("turned-tables.pdf", true));
    ASSERT_EQ(pages.size(), 3u);
    const std::vector<std::string> rows{
        "Region\tSites\tReports\tAir\tWater\tLand", "North Coast\t1 250\t98\t10 000\t20\t20",
        "Inland Valleys\t980\t1 002\t100\t-\t-", "Southern Hills\t15\t11 310\t10\t5\t-"};
    for (size_t page = 0; page < pages.size(); ++page) {
        const std::vector<std::string> lines = lines_of(pages[page]);
        const auto first = std::find(lines.begin(), lines.end(), rows[0]);
        ASSERT_NE(first, lines.end()) << "page " << page + 1 << ":\n" << pages[page];
        ASSERT_GE(lines.end() - first, 4);
        EXPECT_EQ(std::vector<std::string>(first, first + 4), rows) << "page " << page + 1;
    }
}

TEST(tables, take_labels_beside_figures_for_a_table_of_two_columns_and_nothing_else) {
    const std::vector<std::string> on = pages_of(read("two-column-tables.pdf", true));
    const std::vector<std::string> off = pages_of(read("two-column-tables.pdf", false));
    ASSERT_EQ(on.size(), 2u);
    const std::vector<std::string> lines = lines_of(on[0]);
    for (const char* row :
         {"Key figures\t2016", "Net Asset Value at 31 December\t5,111,372", "Direct result\t-",
          "Costs\t(106,870)", "Villa Tempora Un temps pour elle 2014\t9 EUR"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row << "\n" << on[0];
    }
    // A program's lines with their comments, a contents page, an index in two columns.
    EXPECT_EQ(on[1], off[1]);
}

TEST(tables, leave_a_raised_note_mark_where_the_reading_order_writes_it_apart) {
    // The reading order writes one label whole, "Years )" together, and its mark on a line of
    // its own; the others with their marks. Each stays as the reading order has it.
    const std::string page = pages_of(read("raised-note-marks.pdf", true))[0];
    const std::vector<std::string> lines = lines_of(page);
    for (const char* row :
         {"Women (15-49 Years ) having anaemia\t45.2\t51.7\t-6.5\t44.4\t46.0\t-1.6",
          "Women (15-49 Years15) with severe anaemia\t4.8\t5.9\t-1.1\t4.0\t4.4\t-0.4"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row << "\n" << page;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "15"), lines.end()) << page;
}

TEST(tables, find_a_table_of_shaded_cells_under_header_cells_with_rounded_corners) {
    // Neither the rounded corners nor the shading of the empty cells make it a chart.
    const std::vector<std::string> rows = rows_under_the_paragraph("shaded-cells.pdf", 6);
    EXPECT_EQ(rows, (std::vector<std::string>{"Region\tSchools\tPupils\tTeachers\tRatio",
                                              "North\t120\t\t2,010\t", "South\t98\t\t1,544\t",
                                              "East\t\t18,050\t\t16.0", "West\t143\t\t\t16.8",
                                              "Islands\t12\t\t\t"}));
}

TEST(tables, carry_a_description_wrapped_onto_a_line_of_its_own_in_capitals_into_its_row) {
    const std::vector<std::string> rows = rows_under_the_paragraph("wrapped-descriptions.pdf", 5);
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "DOCUMENT\tPOSTED\tPAYEE\tDESCRIPTION\tAMOUNT",
            "DHAW001\t05/03/2019\tCITIBANK\tSTAFF TRANSPORTATION AIRFARE TO KANSAS CITY\t920.68",
            "DHAW002\t05/24/2019\tCITIBANK\tSTAFF TRANSPORTATION AIRFARE TO SAINT LOUIS\t907.96",
            "DHAW003\t05/03/2019\tOFFICE DEPOT\tSUPPLIES PAPER AND TONER\t137.94",
            "DHAW004\t04/03/2019\tCITIBANK\tSTAFF TRANSPORTATION AIRFARE TO CHICAGO\t903.90"}));
}

// Words laid out on lines 14 points apart from the top, each piece of a line at the given x
// (8 points high, 5 points a character and a space).
std::vector<positioned_word>
laid_out(const std::vector<std::vector<std::pair<double, std::string>>>& lines) {
    std::vector<positioned_word> words;
    for (size_t n = 0; n < lines.size(); ++n) {
        for (const auto& [x, text] : lines[n]) {
            const double top = 100 + 14.0 * static_cast<double>(n);
            std::istringstream in(text);
            double left = x;
            for (std::string word; in >> word;) {
                const double right = left + 5.0 * static_cast<double>(word.size());
                words.push_back({left, top, right, top + 8, word});
                left = right + 5;
            }
        }
    }
    return words;
}

TEST(printed_block, writes_short_pieces_in_aligned_columns_as_printed_and_leaves_prose_alone) {
    using table_finding::lines_of;
    using table_finding::printed_block;
    using table_finding::region;
    const auto block = [](const std::vector<positioned_word>& words) {
        const auto lines = lines_of(words);
        region r{{}, 0, 612};
        for (size_t i = 0; i < lines.size(); ++i) {
            r.lines.push_back(i);
        }
        return printed_block(lines, r);
    };
    // Keywords in columns, as a manual prints them: each line as printed, spaced.
    const auto keywords = block(laid_out({{{72, "add1"}, {150, "deviance"}, {230, "formula"}},
                                          {{72, "alias"}, {150, "drop1"}, {230, "kappa"}},
                                          {{72, "anova"}, {150, "effects"}, {230, "labels"}},
                                          {{72, "coef"}, {150, "family"}, {230, "plot"}}}));
    ASSERT_TRUE(keywords);
    EXPECT_EQ(keywords->rows, "add1 deviance formula\nalias drop1 kappa\nanova effects labels\n"
                              "coef family plot\n");
    EXPECT_EQ(keywords->words.size(), 12u);
    // Pieces that do not line up, two columns of prose, too few lines: reading order's.
    EXPECT_FALSE(block(laid_out({{{72, "add1"}, {150, "deviance"}, {230, "formula"}},
                                 {{90, "alias"}, {190, "drop1"}, {300, "kappa"}},
                                 {{110, "anova"}, {250, "effects"}, {400, "labels"}}})));
    EXPECT_FALSE(block(laid_out({{{72, "the left column of the page runs"},
                                  {260, "on and the right one does too"},
                                  {440, "and so"}},
                                 {{72, "with more words in each line than"},
                                  {260, "any cell of a table would hold"},
                                  {440, "in it"}},
                                 {{72, "as prose has in every line of it"},
                                  {260, "from the first line to the last"},
                                  {440, "here"}}})));
    EXPECT_FALSE(block(laid_out({{{72, "add1"}, {150, "deviance"}, {230, "formula"}},
                                 {{72, "alias"}, {150, "drop1"}, {230, "kappa"}}})));
}

TEST(tables, take_a_ruled_grid_from_its_rules_and_a_charts_grid_for_none) {
    const std::vector<std::string> on = pages_of(read("ruled-grids.pdf", true));
    const std::vector<std::string> off = pages_of(read("ruled-grids.pdf", false));
    ASSERT_GE(on.size(), 3u);
    // Cells wrapped over three lines, each whole, a word broken at a line's end joined as the
    // reading order joins it; a heading over two columns; headings that span both rows of the
    // heading.
    const std::vector<std::string> grid = lines_of(on[0]);
    EXPECT_EQ(std::vector<std::string>(grid.begin() + 4, grid.begin() + 9),
              (std::vector<std::string>{
                  "\t\tLicence\t", "No.\tName of licensee\tNumber\tDate\tOffice address",
                  "1\tMukand Infotel Private Limited\t820-1217\t10-01-2014\tAC Dutta Lane, FA "
                  "Kumarpara Road, Guwahati 781001 Assam",
                  "2\tEdge Telecom Private Limited\t821-11\t28-01-2014\t1/9875 Gali No. 1 West "
                  "Gorakh Park Delhi 110032",
                  "3\tSouthern Online Bio Technologies\t821-05\t06-02-2014\tA3, 3rd Floor, Office "
                  "Samrat Complex Hyderabad 500004"}));
    // A chart's grid with its axis labels is no table.
    EXPECT_EQ(on[1], off[1]);
    // Two tables ruled with thin filled rectangles on one page; the heading set upright in the
    // first one's corner stays where the reading order has it.
    ASSERT_EQ(on.size(), 4u);
    const std::vector<std::string> two = lines_of(on[3]);
    for (const char* row : {"\tSites\tReports", "North\t1 250\t98", "East\t15\t11 310",
                            "Substance\tAir\tWater", "Benzene\t1\t1", "Region"}) {
        EXPECT_NE(std::find(two.begin(), two.end(), row), two.end()) << row << "\n" << on[3];
    }
    // Rules every three rows: each line between them is a row of its own.
    const std::vector<std::string> every_three = lines_of(on[2]);
    EXPECT_EQ(std::vector<std::string>(every_three.begin() + 4, every_three.begin() + 11),
              (std::vector<std::string>{"Region\tSites\tReports", "North\t1 250\t98",
                                        "South\t980\t1 002", "East\t15\t11 310", "West\t730\t431",
                                        "Islands\t12\t7", "Inland\t401\t388"}));
}

// A developer asks why a page has no table: each page that may hold one and came out without
// says which rule turned down which of its regions; a page with a table says nothing.
TEST(tables, say_why_a_page_has_none_when_asked) {
    reading_options options;
    options.ocr.enabled = false;
    options.explain_tables = true;
    const document_text chart = read_pdf(fixtures + "/tables/chart.pdf", options);
    ASSERT_FALSE(chart.table_reasons.empty());
    EXPECT_EQ(chart.table_reasons[0].first, 1);
    EXPECT_NE(chart.table_reasons[0].second.find("a figure"), std::string::npos)
        << chart.table_reasons[0].second;
    EXPECT_TRUE(read_pdf(fixtures + "/ruled-table.pdf", options).table_reasons.empty());
    // Not asked, nothing said.
    options.explain_tables = false;
    EXPECT_TRUE(read_pdf(fixtures + "/tables/chart.pdf", options).table_reasons.empty());
}

TEST(tables, take_a_long_label_that_runs_out_in_a_leader_for_a_label_not_prose) {
    const std::vector<std::string> rows =
        rows_under_the_paragraph("long-labels-with-leaders.pdf", 5);
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "\t2015\t2016\t2017\t2018\t2019\t2020",
            "Children age 0-5 months breastfed by their mothers\t76.9\t80.0\tNA\tNA\t1.2\t3.4",
            "Children age 6-9 months given solid food and milk\t78.6\t75.0\t85.9\t89.3\t2.0\t2.1",
            "Children under 3 years breastfed within one hour\t42.9\t46.5\t50.6\t52.9\t7.7\t8.8",
            "Women who know where to go for a test\t12.0\t13.1\t9.8\t10.4\t11.5\t12.6"}));
}

TEST(keeps_every_line, allows_only_white_space_and_leaders_to_change) {
    struct case_ {
        const char* name;
        const char* reading;
        const char* written;
        bool kept;
    };
    const case_ cases[] = {
        {"columns gathered into rows", "Name\nAge\nAnna\n31\n", "Name\tAge\nAnna\t31\n", true},
        {"a wrapped cell", "long description\nthat wraps\n100\n",
         "long description that wraps\t100\n", true},
        {"a leader becomes the cell break", "All ages . . . . . 12.3\n", "All ages\t12.3\n", true},
        {"a leader in one word", "Total..........19.6\n", "Total\t19.6\n", true},
        {"three dots are text", "North ... 7.5\n", "North\t7.5\n", false},
        {"a cell of two dots lost", "West\n..\n2.2\n", "West\t2.2\n", false},
        {"a figure's dots lost", "12...\n", "12\n", false},
        {"a hyphen lost", "0800 555-\n1234\n", "0800 555\t1234\n", false},
        {"two numbers glued", "Total\n100 200\n", "Total\t100200\n", false},
        {"two lines interleaved in one cell", "anonymous array\narray containing n copies\n",
         "anonymous array containing array n copies\n", false},
        {"two lines interleaved and glued", "anonymous array\narray containing n copies\n",
         "anonymousarray containingarrayn copies\n", false},
        {"a header of three lines read across its cells",
         "Loans Loans\nfrom SBI from\n& Banks NCDC\n", "Loans from SBI & Banks\tLoans from NCDC\n",
         true},
        {"a line taken into a row below the first, across its cells", "1\n2\n3\n[2,1] =\n4\n5\n6\n",
         "1\t2\n3 [2,1]\t4 =\n5\t6\n", false},
        {"a line split inside a cell", "Loans Loans\nfrom SBI from\n& Banks NCDC\n",
         "Loans from & Banks SBI\tLoans from NCDC\n", false},
        {"one word taken by two lines", "Total 5\nTotal 5\n", "Total 5\t5\n", false},
        {"a line's words out of order", "page 12 apple\n", "apple\tpage 12\n", false},
        {"a word written twice", "Total\n5\n", "Total\t5\t5\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keeps_every_line(c.reading, c.written), c.kept) << c.name;
        EXPECT_EQ(why_a_line_is_not_kept(c.reading, c.written).empty(), c.kept) << c.name;
    }
}

TEST(tables, take_their_place_in_the_reading_order_of_the_prose_around_them) {
    EXPECT_EQ(read("tables-between-paragraphs.pdf", true),
              "\n--- Page 1 ---\n"
              "Reports list the releases of each site in the year before, as the rules of the\n"
              "register ask, and the tables below give the thresholds that decide whether a\n"
              "site must report a substance at all; below them, nothing need be said.\n\n"
              "Substance\tAir\tWater\tLand\nCarbon dioxide\t10 000\t20\t20\n"
              "Methane\t100\t-\t-\nAmmonia\t10\t5\t-\n\n"
              "Values are in kilograms a year; a dash means that no threshold applies to that\n"
              "medium, and the site need not report releases there whatever their amount.\n\n"
              "Year\tSites\tReports\tTonnes\n2019\t1 250\t98\t1 234 567\n"
              "2020\t980\t1 002\t45 600\n2021\t15\t11 310\t7\n\n"
              "The end of the page says where the figures come from.\n\n");
    // Two columns of prose above the table stay one after the other.
    const std::string columns = read("prose-columns-over-table.pdf", true);
    const std::string left_end = "to its right one, as prose does.\n";
    const std::string right_start = "The right column carries the argument on\n";
    ASSERT_NE(columns.find(left_end), std::string::npos) << columns;
    EXPECT_LT(columns.find(left_end), columns.find(right_start));
    EXPECT_LT(columns.find("the cells of a table by a reader.\n"),
              columns.find("Country\tCapital\tArea\tPeople\n"));

    // The prose is what it is without the table finder.
    for (const char* file : {"tables-between-paragraphs.pdf", "prose-columns-over-table.pdf",
                             "wrapped-cells-table.pdf", "ruled-table.pdf"}) {
        auto prose_of = [](const std::string& text, bool drop_cells) {
            std::string prose;
            for (const std::string& line : lines_of(text)) {
                // Off, a cell is a line of its own, and cells are short.
                const bool cell =
                    line.find('\t') != std::string::npos || (drop_cells && line.size() < 40);
                if (!cell) {
                    prose += line + "\n";
                }
            }
            return prose;
        };
        EXPECT_GE(similarity(prose_of(read(file, true), true), prose_of(read(file, false), true)),
                  0.99)
            << file;
    }
}

TEST(tables, pages_without_a_table_stay_byte_for_byte_as_they_were) {
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".pdf" || name == "not-a-pdf.pdf" ||
            name == "user-password.pdf" || name == "latin1-password.pdf" ||
            name == "page-tree-loop.pdf") {
            continue;
        }
        const std::vector<std::string> on = pages_of(read(name, true));
        const std::vector<std::string> off = pages_of(read(name, false));
        ASSERT_EQ(on.size(), off.size()) << name;
        for (size_t i = 0; i < on.size(); ++i) {
            if (on[i].find('\t') == std::string::npos || off[i].find('\t') != std::string::npos) {
                EXPECT_EQ(on[i], off[i]) << name << " page " << i + 1;
            }
        }
    }
    // Two columns of prose are no table.
    const std::vector<std::string> two_columns = pages_of(read("two-columns.pdf", true));
    const std::vector<std::string> as_before = pages_of(read("two-columns.pdf", false));
    ASSERT_EQ(two_columns.size(), 3u);
    EXPECT_EQ(two_columns[0], as_before[0]);
    EXPECT_EQ(two_columns[1], as_before[1]);
    EXPECT_NE(two_columns[2], as_before[2]) << "the table of its third page was not found";
}

TEST(tables, a_real_pollutant_table_reads_as_its_expected_text) {
    std::string expected = folivane::testing::slurp(fixtures + "/pdfbox-eu-001.expected.txt");
    std::string ours = read("pdfbox-eu-001.pdf", true);
    for (size_t at; (at = ours.find("--- Page ")) != std::string::npos;) {
        ours.erase(at, ours.find('\n', at) - at);
    }
    EXPECT_GE(similarity(ours, expected), 0.95);
    EXPECT_NE(ours.find("Carbon dioxide (CO2)\t100 million\t-\t-\n"), std::string::npos);
    EXPECT_NE(ours.find("Chlorine and inorganic compounds (as HCl)\t10 000\t-\t-\n"),
              std::string::npos);
    // Column by column, as before, the rows are torn apart.
    EXPECT_LT(similarity(read("pdfbox-eu-001.pdf", false), expected), 0.8);
}

TEST(may_hold_a_table, looks_for_runs_of_short_lines) {
    struct case_ {
        std::string text;
        bool may;
    };
    const std::string prose_line = std::string(60, 'x') + "\n";
    const std::string six_cells = "Name\nAge\nTown\nAnn\n34\nLeeds\n";
    const case_ cases[] = {
        {"", false},
        {prose_line + prose_line + "short\n" + prose_line, false},
        {six_cells, true},
        {"Name\n\nAge\n\nTown\n\nAnn\n\n34\n\nLeeds\n\n", true},
        {"Name\nAge\nTown\nAnn\n34\n", false},
        {"Name\nAge\nTown\n" + prose_line + "Ann\n34\nLeeds\n", false},
        {prose_line + six_cells + prose_line, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_hold_a_table(c.text), c.may) << c.text;
    }
}

} // namespace
} // namespace folivane::convert

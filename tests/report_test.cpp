// --report: the page is opened in a real browser (Debian's chromium,
// headless). A harness page next to it loads the report into a frame, works
// its controls and writes what it found into its own DOM, which the browser
// prints; the browser's log shows every console message of both pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/typ_text.hpp"
#include "vector/curation/csv.hpp"

namespace {

const char* const chromium = "/usr/bin/chromium";

// Works the report in report.html and reports, a line each, "key<TAB>value"
// with the value URI-encoded.
const char* const harness = R"html(<!DOCTYPE html>
<html><body><iframe id="page" src="report.html" width="1200" height="800"></iframe>
<script>
var out = [];
function put(key, value) { out.push(key + '\t' + encodeURIComponent(String(value))); }
function visible(doc) {
  return Array.prototype.filter.call(doc.querySelectorAll('#types tbody tr'), function (r) { return !r.hidden; });
}
document.getElementById('page').addEventListener('load', function () {
  try {
    var doc = this.contentDocument, win = this.contentWindow;
    put('controls', !doc.getElementById('controls').hidden);
    var rows = doc.querySelectorAll('#types tbody tr');
    Array.prototype.forEach.call(rows, function (r) {
      put('row', [r.getAttribute('data-feature'), r.getAttribute('data-code'), r.cells[4].textContent,
                   r.cells[5].textContent].join(' '));
      put('text ' + r.getAttribute('data-code'), r.cells[8].textContent + '|' + r.cells[9].textContent);
    });
    Array.prototype.forEach.call(doc.querySelectorAll('#types img'), function (img) {
      put('img', [img.closest('tr').getAttribute('data-code'), img.complete, img.naturalWidth, img.naturalHeight,
                   img.getAttribute('width'), img.getAttribute('height')].join(' '));
    });
    // Nothing may come from elsewhere: every source is inline data.
    Array.prototype.forEach.call(doc.querySelectorAll('[src], link, object, embed, iframe'), function (e) {
      if (!/^data:/.test(e.getAttribute('src') || '')) put('external', e.outerHTML.slice(0, 80));
    });
    var kind = doc.getElementById('kind');
    ['poi', 'line', 'area', ''].forEach(function (k) {
      kind.value = k;
      kind.dispatchEvent(new Event('change'));
      var shown = visible(doc);
      put('kind ' + (k || 'all'), shown.length + ' ' + shown.every(function (r) {
        return !k || r.getAttribute('data-feature') === k; }));
    });
    var text = doc.getElementById('filter');
    text.value = 'NATURAL=PEAK';
    text.dispatchEvent(new Event('input'));
    put('search', visible(doc).map(function (r) { return r.getAttribute('data-code'); }).join(' '));
    text.value = '';
    text.dispatchEvent(new Event('input'));
    doc.querySelector('#types th[data-sort="count"]').click();
    put('by count', visible(doc).map(function (r) { return r.getAttribute('data-count'); }).join(' '));
    put('hacked', String(win.hacked));
    Array.prototype.forEach.call(doc.querySelectorAll('#warnings li'), function (li) { put('warning', li.textContent); });
    Array.prototype.forEach.call(doc.querySelectorAll('#run dd'), function (dd) { put('run', dd.textContent); });
  } catch (e) {
    put('error', e);
  }
  var pre = document.createElement('pre');
  pre.id = 'result';
  pre.textContent = out.join('\n');
  document.body.appendChild(pre);
});
</script></body></html>
)html";

std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string htmlUnescaped(std::string text)
{
    const std::pair<std::string, std::string> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                            {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size()))
            text.replace(at, entity.size(), plain);
    return text;
}

struct Browsed {
    std::multimap<std::string, std::string> found;
    std::vector<std::string> console;  // the browser's console lines
    std::string value(const std::string& key) const
    {
        auto at = found.find(key);
        return at == found.end() ? "(none)" : at->second;
    }
    std::vector<std::string> values(const std::string& key) const
    {
        std::vector<std::string> out;
        for (auto [at, end] = found.equal_range(key); at != end; ++at) out.push_back(at->second);
        return out;
    }
};

// Opens the harness beside the report in `dir` in headless chromium, and
// takes a screenshot of the report.
Browsed browse(const TempDir& dir)
{
    writeFile(dir / "harness.html", harness);
    const std::string flags = std::string(chromium) +
                              " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update --disable-sync"
                              " --hide-scrollbars --user-data-dir='" +
                              (dir / "profile") + "'";
    CommandResult r = runShell(flags + " --allow-file-access-from-files --enable-logging=stderr --v=0"
                                       " --virtual-time-budget=10000 --dump-dom 'file://" +
                               (dir / "harness.html") + "' 2>'" + (dir / "browser.log") + "'");
    EXPECT_EQ(r.status, 0);
    Browsed browsed;
    for (const std::string& line : splitLines(readFile(dir / "browser.log")))
        if (line.find(":CONSOLE") != std::string::npos) browsed.console.push_back(line);
    const size_t start = r.out.find("<pre id=\"result\">");
    const size_t end = r.out.find("</pre>", start);
    EXPECT_NE(start, std::string::npos) << r.out.substr(0, 2000);
    if (start == std::string::npos) return browsed;
    const std::string result = htmlUnescaped(r.out.substr(start + 17, end - start - 17));
    for (const std::string& line : splitLines(result)) {
        const size_t tab = line.find('\t');
        browsed.found.emplace(line.substr(0, tab), percentDecoded(line.substr(tab + 1)));
    }
    CommandResult shot = runShell(flags + " --window-size=1280,1600 --screenshot='" + (dir / "report.png") + "' 'file://" +
                                  (dir / "report.html") + "' 2>/dev/null");
    EXPECT_EQ(shot.status, 0);
    EXPECT_GT(readFile(dir / "report.png").size(), 1000u);
    return browsed;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(chromium, X_OK) != 0) GTEST_SKIP() << "no browser at " << chromium << " (scripts/setup installs it)";
    }
};

// The page of a map with a TYP, next to the catalog of the same run: a row
// for every catalog row with its counts, every icon decoded at the size of
// the TYP's bitmap, the controls working, nothing from outside, no console
// message.
TEST_F(Report, ShowsEveryTypeOfTheCatalogInABrowser)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("typ.img"), "--inspect", "--report", dir / "report.html",
                                  "--types-out", dir / "types.csv", "--poi-examples", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(splitLines(r.err).back(), "Report: 25 types -> " + (dir / "report.html"));
    Browsed page = browse(dir);
    EXPECT_EQ(page.console, std::vector<std::string>());
    EXPECT_EQ(page.value("error"), "(none)");
    EXPECT_EQ(page.value("controls"), "true");

    std::vector<std::string> catalog;
    for (const std::string& line : splitLines(readFile(dir / "types.csv"))) {
        std::vector<std::string> f = vector_export::csvParse(line);
        if (f[0] != "feature") catalog.push_back(f[0] + " " + f[1] + " " + f[3] + " " + f[4]);
    }
    EXPECT_EQ(page.values("row"), catalog);

    // Each icon as the TYP draws it: decoded, at its own size.
    std::vector<std::string> icons;
    for (const auto& [code, icon] : textIcons(std::string(VEXTREL_DATA) + "/typ/fixture.txt")) {
        char name[16];
        std::snprintf(name, sizeof name, "0x%x", unsigned(code));
        const std::string w = std::to_string(icon.width), h = std::to_string(icon.height);
        if (code == 0x2c0b || code == 0x6501 || code == 0x6616 || code == 0x11602)
            icons.push_back(std::string(name) + " true " + w + " " + h + " " + w + " " + h);
    }
    EXPECT_EQ(page.values("img"), icons);
    EXPECT_EQ(page.values("external"), std::vector<std::string>());

    EXPECT_EQ(page.value("kind poi"), "10 true");
    EXPECT_EQ(page.value("kind line"), "10 true");
    EXPECT_EQ(page.value("kind area"), "5 true");
    EXPECT_EQ(page.value("kind all"), "25 true");
    EXPECT_EQ(page.value("search"), "0x6616");
    const std::string counts = page.value("by count");
    EXPECT_EQ(counts.substr(0, 4), "3 2 ") << counts;
    // Refused like the other outputs.
    r = runVextrel({"--input", testMap("typ.img"), "--inspect", "--report", dir / "report.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Maps=1 TYP icons=4 jobs=1\nERROR: Report exists; refuse overwrite: " + (dir / "report.html") + "\n");
}

// Names, rules and tag values come from maps and from the curators' files:
// markup, quotes, script and bytes that are not UTF-8 show as text, and no
// script of theirs runs.
TEST_F(Report, ShowsHostileTextAsText)
{
    struct Hostile {
        std::string raw;    // as the files hold it
        std::string shown;  // the DOM text
    };
    const Hostile cases[] = {
        {"<script>window.hacked=1</script>", "<script>window.hacked=1</script>"},
        {"<img src=x onerror=\"window.hacked=2\">", "<img src=x onerror=\"window.hacked=2\">"},
        {"\" onmouseover=\"window.hacked=3", "\" onmouseover=\"window.hacked=3"},
        {"'single' & &amp <b>bold</b>", "'single' & &amp <b>bold</b>"},
        {"bad \xFF\xFE bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
    };
    TempDir dir;
    std::string fixes = "mapset,code,lat,lon,name,replacement,note\n";
    std::string rules = "code,name_contains,mode,tags,note\n";
    // The hotel and the peaks of typ.img.
    fixes += "50000001,0x2b01,42.1794963,23.5839987,Хотел Мура," + vector_export::csvQuote(cases[0].raw) + ",\n";
    std::string expectedRules, expectedNames;
    for (const Hostile& c : cases) {
        rules += "0x2b01,," + std::string("append,") + vector_export::csvQuote("note=" + c.raw) + ",\n";
        expectedRules += "append note=" + c.shown;
    }
    writeFile(dir / "fixes.csv", fixes);
    writeFile(dir / "rules.csv", rules);
    CommandResult r = runVextrel({"--input", testMap("typ.img"), "--inspect", "--report", dir / "report.html",
                                  "--poi-name-fixes", dir / "fixes.csv", "--poi-overrides", dir / "rules.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    Browsed page = browse(dir);
    EXPECT_EQ(page.console, std::vector<std::string>());
    EXPECT_EQ(page.value("hacked"), "undefined");
    EXPECT_EQ(page.value("text 0x2b01"), expectedRules + "|" + cases[0].shown);
    EXPECT_EQ(page.values("external"), std::vector<std::string>());
}

// The run's header: the output, the counts, what the rebuild did and every
// warning the run printed, here one of the area rebuild.
TEST_F(Report, TellsWhatTheRunDidAndItsWarnings)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("sliver.img"), "--output", dir / "out.osm", "--rebuild",
                                  "--report", dir / "report.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> err = splitLines(r.err);
    ASSERT_EQ(err.size(), 7u) << r.err;
    // The park and mkgmap's background.
    EXPECT_EQ(err[5], "Report: 2 types -> " + (dir / "report.html"));
    Browsed page = browse(dir);
    EXPECT_EQ(page.console, std::vector<std::string>());
    EXPECT_EQ(page.values("warning"), std::vector<std::string>{err[3]});
    EXPECT_EQ(page.values("run"), (std::vector<std::string>{dir / "out.osm", err[2].substr(9), err[4]}));
}

} // namespace

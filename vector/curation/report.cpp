/*
 * Builds one HTML page from text fragments and writes it to a new file. writeReport drives the
 * work: it turns the catalog and the curation into rows once, then streams the run section, the
 * overview picture and the legend in page order. The helpers before it return fragments of HTML or
 * SVG and leave the file to writeReport. POI icons come from the global gStyles, which has to be
 * filled before the report is written. The page's script relies on ids, data attributes and row
 * order that writeReport writes, so markup and script have to change together.
 */
#include "vector/curation/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <tuple>

#include "vector/common/e7.hpp"
#include "vector/common/existing.hpp"
#include "vector/common/fail.hpp"
#include "vector/curation/icon_export.hpp"
#include "vector/tags/line_tags.hpp"
#include "vector/tags/poi_tags.hpp"
#include "vector/tags/styles.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

namespace {

// Text for HTML content and attributes: markup characters escaped, bytes
// that are not UTF-8 replaced, as the OSM output has them.
std::string html(const std::string& text) { return xmlEscape(text); }

// Every three bytes become four digits, and a short last group is padded with '='. The bytes 0x4D
// 0x61 give the triple 0x4D6100, whose digits 19, 22 and 4 make "TWE=". No bytes give an empty
// string.
std::string base64(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Groups are rounded up: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end count as zero, which keeps the index in range and fills the unused
        // bits of the last digit.
        const uint32_t a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                       c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const uint32_t triple = a << 16 | b << 8 | c;
        // Shifts bind tighter than & and |, so this takes six bits after shifting; the mask keeps
        // the index within the 64 digits.
        out += digits[triple >> 18 & 63];
        out += digits[triple >> 12 & 63];
        // The length decides the padding, not the value: a real zero byte has to be written as a
        // digit, a missing one as '='.
        out += i + 1 < bytes.size() ? digits[triple >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[triple & 63] : '=';
    }
    return out;
}

// The maps table and the example links both print through here, so a coordinate reads the same in
// either place.
std::string degrees(double value) { return formatE7(roundE7(value)); }

// The .poi, .line and .area rules have to match the feature names, since overview() uses
// row.feature as the class of its dots.
const char* const style = R"css(
body{font:14px/1.4 sans-serif;margin:1em 2em;color:#222}
h1{font-size:1.4em}h2{font-size:1.2em;margin-top:1.5em}
table{border-collapse:collapse}td,th{border-bottom:1px solid #ddd;padding:3px 6px;text-align:left;vertical-align:top}
th[data-sort]{cursor:pointer;text-decoration:underline dotted}
td.n{text-align:right}.tags{font-family:monospace;font-size:12px;max-width:28em;word-break:break-word}
.ex a{display:block;white-space:nowrap}.lang{color:#666;font-size:11px}
#controls{margin:.5em 0}svg.overview{border:1px solid #ccc;background:#f8f8f4}
.poi{fill:#c0392b}.line{fill:#2471a3}.area{fill:#239b56}
)css";

// Filters the legend by kind and text and sorts it by a column's key; the
// page is whole without it.
const char* const script = R"js(
(function () {
  var controls = document.getElementById('controls');
  var kind = document.getElementById('kind');
  var text = document.getElementById('filter');
  var shown = document.getElementById('shown');
  var body = document.querySelector('#types tbody');
  var rows = Array.prototype.slice.call(body.rows);
  var words = rows.map(function (row) { return row.textContent.toLowerCase(); });
  controls.hidden = false;
  function apply() {
    var k = kind.value, t = text.value.toLowerCase(), n = 0;
    rows.forEach(function (row, i) {
      var show = (!k || row.getAttribute('data-feature') === k) && (!t || words[i].indexOf(t) >= 0);
      row.hidden = !show;
      if (show) n++;
    });
    shown.textContent = n + ' of ' + rows.length + ' types';
  }
  function sortBy(th) {
    var key = th.getAttribute('data-sort');
    var down = th.getAttribute('data-dir') !== 'down';
    th.setAttribute('data-dir', down ? 'down' : 'up');
    var order = rows.map(function (row, i) { return i; });
    order.sort(function (a, b) {
      var x = +rows[a].getAttribute('data-' + key), y = +rows[b].getAttribute('data-' + key);
      return (x - y) * (down ? -1 : 1) || a - b;
    });
    var sorted = document.createDocumentFragment();
    order.forEach(function (i) { sorted.appendChild(rows[i]); });
    body.appendChild(sorted);
  }
  kind.addEventListener('change', apply);
  text.addEventListener('input', apply);
  Array.prototype.forEach.call(document.querySelectorAll('#types th[data-sort]'), function (th) {
    th.addEventListener('click', function () { sortBy(th); });
  });
  apply();
})();
)js";

// The symbol of a type: its icon, its line or its fill as the TYP draws
// them by day; a plain mark where the TYP says nothing.
std::string symbol(const TypeRow& row)
{
    // As a std::string the feature is compared by its text.
    const std::string feature = row.feature;
    // A named empty vector gives the reference below something that lives to the end of the
    // function, so a type without a TYP entry is handled like one without colours.
    const std::vector<uint32_t> none;
    const std::vector<uint32_t>& colours = row.typ ? row.typ->dayColours : none;
    if (feature == "poi") {
        // The PNG goes into the page as a data URI, so no image file has to travel with the
        // report.
        auto icon = gStyles.icons.find(row.code);
        if (icon != gStyles.icons.end()) {
            return "<img src=\"data:image/png;base64," + base64(pngBytes(icon->second)) + "\" width=\"" +
                   std::to_string(icon->second.width) + "\" height=\"" + std::to_string(icon->second.height) +
                   "\" alt=\"icon " + code(row.code) + "\">";
        }
        // A POI without an icon gets the plain dot even if it has day colours; those serve lines
        // and areas only.
        return "<svg width=\"16\" height=\"16\"><circle cx=\"8\" cy=\"8\" r=\"5\" class=\"poi\"/></svg>";
    }
    if (feature == "line") {
        std::string svg = "<svg width=\"48\" height=\"16\">";
        // The second colour borders the first.
        if (colours.size() > 1)
            svg += "<line x1=\"2\" y1=\"8\" x2=\"46\" y2=\"8\" stroke=\"" + hexColor(colours[1]) +
                   "\" stroke-width=\"8\"/>";
        // SVG paints in document order, so this stroke of 4 covers the middle of the one of 8 and
        // leaves 2 units of border on each side. Without colours a single grey line remains.
        svg += "<line x1=\"2\" y1=\"8\" x2=\"46\" y2=\"8\" stroke=\"" +
               (colours.empty() ? std::string("#888888") : hexColor(colours[0])) + "\" stroke-width=\"4\"/></svg>";
        return svg;
    }
    // Whatever is neither "poi" nor "line" is drawn as an area. The rect tag stays open here so
    // that the stroke attributes can still be added before it is closed.
    std::string svg = "<svg width=\"32\" height=\"20\"><rect x=\"1\" y=\"1\" width=\"30\" height=\"18\" fill=\"" +
                      (colours.empty() ? std::string("#cccccc") : hexColor(colours[0])) + "\"";
    if (colours.size() > 1) svg += " stroke=\"" + hexColor(colours[1]) + "\" stroke-width=\"4\"";
    return svg + "/></svg>";
}

std::string labels(const TypeRow& row)
{
    if (!row.typ) return "";
    std::string out;
    for (const TypLabel& label : row.typ->labels)
        out += "<div>" + html(label.text) + " <span class=\"lang\">" + languageCode(label.language) + "</span></div>";
    return out;
}

// One div per rule, in the order of the table. A rule with mode "replace", name part "x" and two
// tags reads: replace (name contains "x") a=b;c=d.
std::string rules(const TypeRow& row)
{
    if (!row.rules) return "";
    std::string out;
    for (const PoiOverride& rule : *row.rules) {
        std::string tags;
        // Keys and values are joined raw and escaped once as a whole below; escaping them here as
        // well would show entities in the page.
        for (const auto& [key, value] : rule.tags) tags += (tags.empty() ? "" : ";") + key + "=" + value;
        out += "<div>" + html(rule.mode) +
               (rule.nameContains.empty() ? "" : " (name contains \"" + html(rule.nameContains) + "\")") + " " +
               html(tags) + "</div>";
    }
    return out;
}

// What the legend suggests, beneath the TYP labels (--suggest-rules).
std::string suggestion(const TypeRow& row)
{
    // Empty tags still print a row, "no rule", because the evidence tells why nothing was
    // suggested.
    if (!row.suggestion) return "";
    return "<div class=\"suggested\">" +
           (row.suggestion->tags.empty() ? std::string("no rule") : "suggested " + html(row.suggestion->tags)) +
           "</div><div class=\"evidence\">" + html(row.suggestion->evidence) + "</div>";
}

// The examples as links to their positions; beyond the first three they
// fold away, which spares the browser the layout of most links of a big map.
std::string examples(const PoiTypeInfo& info)
{
    constexpr size_t open = 3;
    std::string out;
    for (size_t i = 0; i < info.samples.size(); ++i) {
        const Sample& sample = info.samples[i];
        // Reached only when there are more than three samples, the same condition that closes the
        // element after the loop. Five samples give three open links and "2 more".
        if (i == open) out += "<details><summary>" + std::to_string(info.samples.size() - open) + " more</summary>";
        const std::string lat = degrees(sample.lat), lon = degrees(sample.lon);
        out += "<a href=\"https://www.openstreetmap.org/?mlat=" + lat + "&amp;mlon=" + lon + "#map=17/" + lat + "/" +
               lon + "\">" + (sample.name.empty() ? std::string("(unnamed)") : html(sample.name)) + "</a>";
    }
    if (info.samples.size() > open) out += "</details>";
    return out;
}

// The maps' bounds and the examples on one picture, in degrees scaled by
// the cosine of the middle latitude so that shapes keep their look.
std::string overview(const ReportRun& run, const std::vector<TypeRow>& rows)
{
    // The bounds start inside out so that the first map replaces them; with no maps they stay so
    // and the check below catches it.
    double west = 180, east = -180, south = 90, north = -90;
    for (const Map* map : run.maps) {
        west = std::min(west, map->west);
        east = std::max(east, map->east);
        south = std::min(south, map->south);
        north = std::max(north, map->north);
    }
    // The strict comparisons also keep a zero width or height out of the divisions below.
    if (!(west < east && south < north)) return "<p>No map with bounds.</p>";
    // At a middle latitude of 60 degrees the cosine is 0.5, so a degree of longitude is drawn half
    // as wide as one of latitude.
    const double scale = std::cos((south + north) / 2 * 3.14159265358979323846 / 180);
    // At most 720 wide and 480 high.
    const double factor = std::min(720 / ((east - west) * scale), 480 / (north - south));
    // The minimum of 40 widens only the canvas of a very narrow area; the factor, and with it the
    // positions, stay as they are.
    const double width = std::max(40.0, (east - west) * scale * factor);
    const double height = std::max(40.0, (north - south) * factor);
    auto x = [&](double lon) { return (lon - west) * scale * factor; };
    // SVG's y axis points down, so the northern edge maps to 0.
    auto y = [&](double lat) { return (north - lat) * factor; };
    char number[64];
    // Returns a copy of the shared buffer, so several calls within one expression do not overwrite
    // each other's text.
    auto fixed = [&](double value) {
        std::snprintf(number, sizeof number, "%.1f", value);
        return std::string(number);
    };
    // Starting at -4 and adding 8 leaves a margin of 4 units, so that dots and outlines on the
    // edge are not cut off.
    std::string svg = "<svg class=\"overview\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) +
                      "\" viewBox=\"-4 -4 " + fixed(width + 8) + " " + fixed(height + 8) + "\">";
    for (const Map* map : run.maps)
        svg += "<rect x=\"" + fixed(x(map->west)) + "\" y=\"" + fixed(y(map->north)) + "\" width=\"" +
               fixed(x(map->east) - x(map->west)) + "\" height=\"" + fixed(y(map->south) - y(map->north)) +
               "\" fill=\"none\" stroke=\"#555\"><title>map " + html(map->name) + "</title></rect>";
    // One dot per pixel and kind: a big map's examples would otherwise make
    // tens of thousands of dots that cost the browser more than they show.
    std::set<std::tuple<std::string, long, long>> drawn;
    for (const TypeRow& row : rows)
        for (const Sample& sample : row.info->samples) {
            const double px = x(sample.lon), py = y(sample.lat);
            // Dots of one kind at x 9.8 and 10.2 on the same y both round to 10, so only the first
            // is drawn and its title is the one shown. The feature is part of the key, so a POI
            // does not hide a line there.
            if (!drawn.emplace(row.feature, std::lround(px), std::lround(py)).second) continue;
            svg += "<circle cx=\"" + fixed(px) + "\" cy=\"" + fixed(py) + "\" r=\"2.5\" class=\"" + row.feature +
                   "\"><title>" + row.feature + " " + code(row.code) + " " + html(sample.name) + "</title></circle>";
        }
    return svg + "</svg>";
}

std::string levels(const Map& map)
{
    std::string out;
    for (const Level& level : map.levels) out += (out.empty() ? "" : ", ") + std::to_string(int(level.bits));
    return out;
}

} // namespace

// An empty path means no report. The page shows the catalog as it stands at the call, so counts
// and suggestions have to be complete by then.
void writeReport(const std::string& path, const ReportRun& run, const TypeCatalog& catalog,
                 const Curation& curation)
{
    if (path.empty()) return;
    // Has to come before the stream is opened, since opening it for writing would truncate an
    // existing file.
    refuseExisting(path, "Report exists; refuse overwrite");
    std::ofstream out(path, std::ios::binary);
    if (!out.is_open()) fail("Cannot write " + path);

    // The picture and the legend share these rows, so both follow the same order and the same set
    // of types.
    const std::vector<TypeRow> rows = typeRows(catalog, curation);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>vextrel: "
        << html(run.input) << "</title>\n<style>" << style << "</style>\n</head>\n<body>\n";
    out << "<h1>" << html(run.input) << "</h1>\n<section id=\"run\">\n<h2>Run</h2>\n<dl>\n";
    out << "<dt>Output</dt><dd>" << (run.output.empty() ? "none (inspected)" : html(run.output)) << "</dd>\n";
    out << "<dt>Converted</dt><dd>" << html(run.finished) << "</dd>\n";
    if (!run.rebuilt.empty()) out << "<dt>Rebuilt</dt><dd>" << html(run.rebuilt) << "</dd>\n";
    out << "</dl>\n<table id=\"maps\">\n<thead><tr><th>Map</th><th>West</th><th>South</th><th>East</th><th>North</th>"
           "<th>Levels (bits)</th></tr></thead>\n<tbody>\n";
    for (const Map* map : run.maps)
        out << "<tr><td>" << html(map->name) << "</td><td class=\"n\">" << degrees(map->west)
            << "</td><td class=\"n\">" << degrees(map->south) << "</td><td class=\"n\">" << degrees(map->east)
            << "</td><td class=\"n\">" << degrees(map->north) << "</td><td>" << levels(*map) << "</td></tr>\n";
    out << "</tbody>\n</table>\n<h3>Warnings (" << run.warnings.size() << ")</h3>\n<ul id=\"warnings\">\n";
    for (const std::string& warning : run.warnings) out << "<li>" << html(warning) << "</li>\n";
    out << "</ul>\n</section>\n<section id=\"overview\">\n<h2>Overview</h2>\n"
        << overview(run, rows) << "\n<p><svg width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\" "
        << "class=\"poi\"/></svg> POI <svg width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\" "
        << "class=\"line\"/></svg> line <svg width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\" "
        << "class=\"area\"/></svg> area: the examples of the legend</p>\n</section>\n";

    // The controls start hidden and the script reveals them, so a browser without scripts shows no
    // dead filter. Option values have to equal row.feature, and each data-sort names a row
    // attribute: "count" sorts by data-count.
    out << "<section id=\"legend\">\n<h2>Legend (" << rows.size() << " types)</h2>\n"
        << "<div id=\"controls\" hidden>Kind <select id=\"kind\"><option value=\"\">every kind</option>"
        << "<option value=\"poi\">POIs</option><option value=\"line\">lines</option>"
        << "<option value=\"area\">areas</option></select> Text <input id=\"filter\" type=\"search\"> "
        << "<span id=\"shown\"></span></div>\n<table id=\"types\">\n<thead><tr><th>Symbol</th>"
        << "<th data-sort=\"order\">Code</th><th>Kind</th><th>TYP label</th><th data-sort=\"count\">Decoded</th>"
        << "<th data-sort=\"written\">Written</th><th>Left out</th><th>Default tags</th><th>Rules</th>"
        << "<th>Examples</th></tr></thead>\n<tbody>\n";
    // Numbers the rows as typeRows gave them, so that sorting by Code can bring that order back
    // after another sort.
    size_t order = 0;
    for (const TypeRow& row : rows) {
        const PoiTypeInfo& info = *row.info;
        const std::string typeCode = code(row.code);
        // The data attributes hold bare numbers because the script converts them for sorting.
        // Codes below 0x10000 are called classic: 0x2C00 is classic, 0x10A00 extended.
        out << "<tr data-feature=\"" << row.feature << "\" data-code=\"" << typeCode << "\" data-order=\""
            << order++ << "\" data-count=\"" << info.count << "\" data-written=\"" << info.written << "\"><td>"
            << symbol(row) << "</td><td>" << typeCode << "</td><td>" << row.feature << ' '
            << (row.code < 0x10000 ? "classic" : "extended") << "</td><td>" << labels(row) << suggestion(row)
            << "</td><td class=\"n\">"
            << info.count << "</td><td class=\"n\">" << info.written << "</td><td class=\"n\">"
            << info.count - info.written << "</td><td class=\"tags\">" << html(row.defaultTags)
            << "</td><td class=\"tags\">" << rules(row) << "</td><td class=\"ex\">" << examples(info)
            << "</td></tr>\n";
    }
    // The script looks up the controls and the table as soon as it runs, so it has to follow them
    // in the page.
    out << "</tbody>\n</table>\n</section>\n<script>" << script << "</script>\n</body>\n</html>\n";
    // Closing first flushes the buffer, so a write that fails only at the end, as on a full disk,
    // is still seen by the check below.
    out.close();
    if (out.fail()) fail("Cannot write " + path);
    std::cerr << "Report: " << rows.size() << " types -> " << path << "\n";
}

} // namespace vector_export

// Writes the video editors' descriptions of the frei0r filter from the
// filter's own parameters and the catalogue, so they cannot drift from it:
//   filmsim_editor_files DIR
// makes DIR/kdenlive/frei0r_filmsim.xml (Kdenlive's effect description) and
// DIR/shotcut/filmsim/meta.qml and ui.qml (Shotcut's filter panel). Film and
// paper are lists of the catalogue's menu labels whose values are stock IDs;
// the sliders show their real unit (stops, density) and hand the filter its
// 0..1 value.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "frei0r/Frei0rApi.h"
#include "frei0r/Frei0rParams.h"
#include "render/Look.h"

namespace filmsim::frei0r {
namespace {

std::string number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string xmlEscaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A JavaScript string literal in single quotes.
std::string jsQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// "Film exposure" from "film exposure", the panel's label.
std::string title(std::string_view text)
{
    std::string t(text);
    if (!t.empty() && t[0] >= 'a' && t[0] <= 'z')
        t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

struct Stock {
    int32_t id;
    std::string label;
};

std::vector<Stock> stocks(bool film)
{
    InitFilmPaper();
    const _FilmSimDef* table = film ? fsdFilms : fsdPapers;
    const int count = film ? gnFilmCount : gnPaperCount;
    std::vector<Stock> out;
    for (int i = 0; i < count; ++i)
        out.push_back({table[i].nStockID, table[i].pszMenuLabel != nullptr ? table[i].pszMenuLabel : ""});
    return out;
}

// A slider in user units: shown = low + value * span.
struct Range {
    double low, high;
};

Range userRange(const ParamDesc& d)
{
    return {d.minValue / d.userScale, d.maxValue / d.userScale};
}

std::string unitSuffix(const ParamDesc& d)
{
    return d.unit == "stops" ? " stops" : "";
}

std::string panelName(const Frei0rParam& p)
{
    if (p.rgbSwitch)
        return "RGB (each channel exposed on its own)";
    if (p.desc->id == kParamRGB)
        return "Mono (channels mixed into one exposure)";
    if (p.desc->kind == ParamKind::Popup)
        return p.desc->id == kParamFilmStock ? "Film" : "Paper";
    return title(p.desc->help);
}

std::string kdenliveXml()
{
    std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    x += "<effect LC_NUMERIC=\"C\" tag=\"frei0r.filmsim\" id=\"frei0r.filmsim\">\n";
    x += "    <name>Filmsim</name>\n";
    x += "    <description>Footage as if shot on a chosen photographic film and printed on a chosen paper, from "
         "measured characteristic curves</description>\n";
    x += "    <author>filmsim</author>\n";
    for (const Frei0rParam& p : frei0rParams()) {
        const ParamDesc& d = *p.desc;
        const std::string name = xmlEscaped(p.name);
        const std::string comment = "        <comment>" + xmlEscaped(p.explanation) + "</comment>\n";
        switch (p.type) {
        case F0R_PARAM_STRING: {
            const bool film = d.id == kParamFilmStock;
            std::string ids, labels;
            for (const Stock& s : stocks(film)) {
                ids += (ids.empty() ? "" : ";") + std::to_string(s.id);
                // The display list is split at commas.
                std::string label = s.label;
                for (char& c : label)
                    if (c == ',')
                        c = ';';
                labels += (labels.empty() ? "" : ",") + label;
            }
            x += "    <parameter type=\"list\" name=\"" + name + "\" default=\"" + defaultStockText(film) +
                 "\" paramlist=\"" + ids + "\">\n";
            x += "        <paramlistdisplay>" + xmlEscaped(labels) + "</paramlistdisplay>\n";
            x += "        <name>" + xmlEscaped(panelName(p)) + "</name>\n" + comment + "    </parameter>\n";
            break;
        }
        case F0R_PARAM_DOUBLE: {
            const Range r = userRange(d);
            x += "    <parameter type=\"animated\" name=\"" + name + "\" default=\"" +
                 number(sliderPosition(d, d.defaultValue)) + "\" min=\"" + number(r.low) + "\" max=\"" +
                 number(r.high) + "\" factor=\"" + number(r.high - r.low) + "\" offset=\"" + number(r.low) +
                 "\" decimals=\"2\"" + (unitSuffix(d).empty() ? "" : " suffix=\"" + unitSuffix(d).substr(1) + "\"") +
                 ">\n";
            x += "        <name>" + xmlEscaped(panelName(p)) + "</name>\n" + comment + "    </parameter>\n";
            break;
        }
        case F0R_PARAM_BOOL:
            x += "    <parameter type=\"bool\" name=\"" + name + "\" default=\"" +
                 (d.id == kParamIndicator && d.defaultValue != 0.0 ? "1" : "0") + "\">\n";
            x += "        <name>" + xmlEscaped(panelName(p)) + "</name>\n" + comment + "    </parameter>\n";
            break;
        case F0R_PARAM_COLOR:
            x += "    <parameter type=\"color\" name=\"" + name + "\" default=\"0xffffffff\">\n";
            x += "        <name>Colour filter</name>\n" + comment + "    </parameter>\n";
            break;
        default:
            break;
        }
    }
    x += "</effect>\n";
    return x;
}

std::string shotcutMeta()
{
    return "import QtQuick 2.0\n"
           "import org.shotcut.qml 1.0\n\n"
           "Metadata {\n"
           "    type: Metadata.Filter\n"
           "    name: qsTr('Filmsim')\n"
           "    keywords: qsTr('film look print paper darkroom stock', 'search keywords for the Filmsim video "
           "filter') + ' filmsim'\n"
           "    mlt_service: 'frei0r.filmsim'\n"
           "    qml: 'ui.qml'\n"
           "}\n";
}

std::string shotcutUi()
{
    std::string stockModels;
    for (bool film : {true, false}) {
        std::string model;
        for (const Stock& s : stocks(film))
            model += (model.empty() ? "" : ", ") + std::string("{text: ") + jsQuoted(s.label) +
                     ", value: " + jsQuoted(std::to_string(s.id)) + "}";
        stockModels += std::string("    property var ") + (film ? "films" : "papers") + ": [" + model + "]\n";
    }
    std::string defaults, controls, setters;
    for (const Frei0rParam& p : frei0rParams()) {
        const ParamDesc& d = *p.desc;
        const std::string prop = jsQuoted(p.name);
        const std::string id = [&] {
            std::string s = "c_";
            for (char c : p.name)
                s += c == '-' ? '_' : c;
            return s;
        }();
        controls += "    Label { text: " + jsQuoted(panelName(p)) + "; Layout.alignment: Qt.AlignRight }\n";
        switch (p.type) {
        case F0R_PARAM_STRING: {
            const bool film = d.id == kParamFilmStock;
            const std::string model = film ? "films" : "papers";
            defaults += "            filter.set(" + prop + ", " + jsQuoted(defaultStockText(film)) + ")\n";
            controls += "    ComboBox {\n        id: " + id + "\n        Layout.fillWidth: true\n        model: " + model +
                        "\n        textRole: 'text'\n        onActivated: filter.set(" + prop + ", " + model +
                        "[currentIndex].value)\n    }\n";
            setters += "        " + id + ".currentIndex = indexOf(" + model + ", filter.get(" + prop + "))\n";
            break;
        }
        case F0R_PARAM_DOUBLE: {
            const Range r = userRange(d);
            const std::string low = number(r.low), span = number(r.high - r.low);
            defaults += "            filter.set(" + prop + ", " + number(sliderPosition(d, d.defaultValue)) + ")\n";
            controls += "    Shotcut.SliderSpinner {\n        id: " + id + "\n        Layout.fillWidth: true\n" +
                        "        minimumValue: " + low + "\n        maximumValue: " + number(r.high) +
                        "\n        decimals: 2\n        stepSize: 0.1\n        suffix: " + jsQuoted(unitSuffix(d)) +
                        "\n        onValueChanged: if (!blockUpdate) filter.set(" + prop + ", (value - (" + low +
                        ")) / " + span + ")\n    }\n";
            setters += "        " + id + ".value = " + low + " + filter.getDouble(" + prop + ") * " + span + "\n";
            break;
        }
        case F0R_PARAM_BOOL:
            defaults += "            filter.set(" + prop + ", 0)\n";
            controls += "    CheckBox {\n        id: " + id + "\n        onCheckedChanged: if (!blockUpdate) filter.set(" +
                        prop + ", checked ? 1 : 0)\n    }\n";
            setters += "        " + id + ".checked = filter.getDouble(" + prop + ") >= 0.5\n";
            break;
        case F0R_PARAM_COLOR:
            defaults += "            filter.set(" + prop + ", '#ffffff')\n";
            controls += "    Shotcut.ColorPicker {\n        id: " + id + "\n        onValueChanged: if (!blockUpdate) "
                        "filter.set(" + prop + ", value)\n    }\n";
            setters += "        " + id + ".value = filter.getColor(" + prop + ")\n";
            break;
        default:
            break;
        }
        controls += "    Item { Layout.fillWidth: true }\n";
    }
    std::string q;
    q += "// Made by filmsim_editor_files from the filter's parameters and the catalogue.\n";
    q += "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
         "import Shotcut.Controls 1.0 as Shotcut\n\n";
    q += "GridLayout {\n    columns: 3\n    property bool blockUpdate: true\n" + stockModels;
    q += "    function indexOf(list, value) {\n        for (var i = 0; i < list.length; i++)\n"
         "            if (list[i].value === String(value))\n                return i\n        return -1\n    }\n";
    q += "    function setControls() {\n        blockUpdate = true\n" + setters + "        blockUpdate = false\n    }\n";
    q += "    Component.onCompleted: {\n        if (filter.isNew) {\n" + defaults +
         "            filter.savePreset([])\n        }\n        setControls()\n    }\n";
    q += controls;
    q += "    Item { Layout.fillHeight: true }\n}\n";
    return q;
}

bool write(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "filmsim_editor_files: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace
}  // namespace filmsim::frei0r

int main(int argc, char** argv)
{
    using namespace filmsim::frei0r;
    if (argc != 2) {
        std::fputs("usage: filmsim_editor_files DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const bool ok = write(dir / "kdenlive" / "frei0r_filmsim.xml", kdenliveXml()) &&
                    write(dir / "shotcut" / "filmsim" / "meta.qml", shotcutMeta()) &&
                    write(dir / "shotcut" / "filmsim" / "ui.qml", shotcutUi());
    return ok ? 0 : 1;
}

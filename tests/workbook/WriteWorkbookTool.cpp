// Writes an SAF workbook for the script tests, which check it with openpyxl and the TRIQ Engineer
// stand-in. Text arrives hex-encoded (UTF-8), so that any character passes a command line intact.
#include "SafWorkbook/SafWorkbook.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: SafWorkbookWriteTool <out.xlsx> [options]\n"
    "  --translator-hex HEX   translator name (UTF-8 as hex); default \"SAF Translator\"\n"
    "  --names-hex P,M,S,N,B  new names (UTF-8 as hex, empty keeps the name) for the project, the first\n"
    "                         material, cross-section, node and member; references follow\n"
    "  --generate S,X,Y       a generated frame of S storeys and X by Y bays instead of the sample\n"
    "  --help                 this text\n";

// Takes two digits per byte, so "C3A9" gives the two UTF-8 bytes of one accented letter. Empty
// input succeeds with empty text, which Rename relies on to keep a name. After a failure partway,
// text holds the bytes decoded so far.
bool FromHex(const std::string& hex, std::string& text) {
    if (hex.size() % 2 != 0)
        return false;
    text.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1)
            return false;
        text += static_cast<char>(value);
    }
    return true;
}

// Starts with one empty part and opens another at each comma, so the result has one part more than
// there are commas: "41,,,," gives "41" and four empty parts, and an empty string gives one empty
// part.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Needs exactly five entries, which main checks first, and at least one object in each list whose
// entry is not empty. For a material, cross-section or node, references are changed before the
// object, because they are found by comparing with its old name; renaming the object first would
// leave them pointing at a name that is gone.
void Rename(SafWorkbook::StructuralModel& model, const std::vector<std::string>& names) {
    using namespace SafWorkbook;
    if (!names[0].empty())
        model.project.name = names[0];
    if (!names[1].empty()) {
        for (CrossSection& s : model.crossSections)
            if (s.material == model.materials[0].name)
                s.material = names[1];
        model.materials[0].name = names[1];
    }
    if (!names[2].empty()) {
        for (CurveMember& m : model.members)
            if (m.crossSection == model.crossSections[0].name)
                m.crossSection = names[2];
        model.crossSections[0].name = names[2];
    }
    // Goes through every node reference of every member, since several members can meet at the
    // first node and each must follow the new name.
    if (!names[3].empty()) {
        for (CurveMember& m : model.members)
            for (std::string& node : m.nodes)
                if (node == model.nodes[0].name)
                    node = names[3];
        model.nodes[0].name = names[3];
    }
    if (!names[4].empty())
        model.members[0].name = names[4];
}

// Returns the exit code so that main can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "SafWorkbookWriteTool: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help") {
        // Asking for help is a success on stdout; giving no arguments is an error with the same
        // text on stderr.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    std::string translator = "SAF Translator";
    SafWorkbook::StructuralModel model = SafWorkbook::SampleModel();
    // args[0] is the output path, so options start at 1 and come in pairs of name and value. They
    // take effect in the order given: --generate replaces the whole model, so --names-hex has to
    // come after it to rename the generated frame.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Fail("option " + args[i] + " needs a value");
        const std::string& value = args[i + 1];
        if (args[i] == "--translator-hex") {
            if (!FromHex(value, translator))
                return Fail("--translator-hex: not hex: " + value);
        } else if (args[i] == "--names-hex") {
            std::vector<std::string> names = Split(value);
            if (names.size() != 5)
                return Fail("--names-hex needs five comma-separated values");
            // FromHex clears its output before it reads the input, so it gets a temporary copy of
            // the name; passing the same string twice would decode an empty one.
            for (std::string& name : names)
                if (!FromHex(std::string(name), name))
                    return Fail("--names-hex: not hex: " + value);
            Rename(model, names);
        } else if (args[i] == "--generate") {
            int s = 0, x = 0, y = 0;
            if (std::sscanf(value.c_str(), "%d,%d,%d", &s, &x, &y) != 3 || s < 1 || x < 1 || y < 1)
                return Fail("--generate needs S,X,Y of at least 1: " + value);
            model = SafWorkbook::GenerateModel(s, x, y);
        } else {
            return Fail("unknown option " + args[i] + " (see --help)");
        }
    }
    // Nothing is written until all options have been accepted, so a bad option leaves the output
    // path untouched.
    std::string error;
    if (!SafWorkbook::WriteSafWorkbook(model, translator, args[0], error))
        return Fail(error);
    return 0;
}

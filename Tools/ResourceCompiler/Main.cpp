// triq-rc: compiles resource sources into the resource tree of a module.
#include "Outputs.hpp"
#include "Source.hpp"
#include "Triq/CommandLine.hpp"
#include "TriqVersion.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "triq-rc";

struct Arguments {
    std::string target;
    std::string output;
    std::string depfile;
    bool list = false;
    std::vector<std::string> sources;
};

// The option table, for the parse and the help text.
void DescribeProgram(CLI::App& app, Arguments& arguments) {
    Triq::CommandLine::Configure(app, kProgram, Triq::kVersion,
                                 "Usage:\n"
                                 "  triq-rc --target linux|windows --output BASE [--depfile FILE] SOURCE...\n"
                                 "  triq-rc --list SOURCE...\n"
                                 "  triq-rc -h | --help | --version");
    app.description(
        "Compiles resource sources (string lists, dialog layouts with help anchors, module ids, icons,\n"
        "manifests, raw data; the language is described in Tools/README.md) into the resource tree of a\n"
        "module, every resource in language 1033.");
    app.add_option("SOURCE", arguments.sources, "the resource sources (.grc), one or more");
    const char* group = "Options";
    Triq::CommandLine::AddValue(app, "--target", "linux|windows",
                                "linux: writes BASE.gsres (the tree) and BASE.gsres.cpp, a C++ file that "
                                "embeds the tree in section .gsresources of the module it is compiled into; "
                                "windows: writes BASE.rc and its data files in BASE.rc.d/ for windres, and "
                                "BASE.gsres",
                                [&arguments](const std::string& value) -> std::string {
                                    if (value != "linux" && value != "windows")
                                        return "\"" + value + "\" is no target: give linux or windows";
                                    arguments.target = value;
                                    return {};
                                })
        ->group(group);
    Triq::CommandLine::AddValue(app, "--output", "BASE", "path and base name of the outputs",
                                [&arguments](const std::string& value) -> std::string {
                                    if (value.empty())
                                        return "an empty path";
                                    arguments.output = value;
                                    return {};
                                })
        ->group(group);
    Triq::CommandLine::AddValue(app, "--depfile", "FILE",
                                "also writes a dependency file (make syntax) naming every file read",
                                [&arguments](const std::string& value) -> std::string {
                                    if (value.empty())
                                        return "an empty path";
                                    arguments.depfile = value;
                                    return {};
                                })
        ->group(group);
    app.add_flag("--list", arguments.list, "prints the tree (type, name, language, size) and writes nothing")
        ->group(group);
    app.footer("Faults in a source are reported as \"file:line: message\"; the exit code is then 1.");
}

// Empty when the arguments make a run, else the usage error.
std::string CheckArguments(const Arguments& arguments) {
    if (arguments.sources.empty())
        return "no source files given: name one or more SOURCE files";
    if (arguments.list)
        return {};
    if (arguments.output.empty())
        return "--output is missing: give --output BASE";
    if (arguments.target.empty())
        return "--target is missing: give --target linux or --target windows";
    return {};
}

std::string DepfileEscape(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            escaped += '\\';
        if (c == '$')
            escaped += '$';
        escaped += c;
    }
    return escaped;
}

void List(const std::vector<TriqRc::Resource>& tree) {
    for (const TriqRc::Resource& resource : tree) {
        // A type is printed by its name if it has one, otherwise by its number.
        const std::string type =
            resource.type.IsName() ? resource.type.name : std::to_string(resource.type.number);
        std::printf("%-6s %-12s %5u %8zu\n", type.c_str(), resource.name.ToString().c_str(),
                    static_cast<unsigned>(resource.language), resource.data.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app;
    Arguments arguments;
    DescribeProgram(app, arguments);
    const Triq::CommandLine::Parsed parsed =
        Triq::CommandLine::Parse(app, std::vector<std::string>(argv + 1, argv + argc));
    std::string usageError;
    switch (parsed.outcome) {
    case Triq::CommandLine::Parsed::Outcome::Help:
    case Triq::CommandLine::Parsed::Outcome::Version:
        std::fputs(parsed.text.c_str(), stdout);
        return 0;
    case Triq::CommandLine::Parsed::Outcome::UsageError:
        usageError = parsed.text;
        break;
    case Triq::CommandLine::Parsed::Outcome::Run:
        usageError = CheckArguments(arguments);
        break;
    }
    if (!usageError.empty()) {
        std::fprintf(stderr, "%s\n", Triq::CommandLine::UsageErrorLine(kProgram, usageError).c_str());
        return Triq::CommandLine::kExitUsage;
    }
    const std::string& output = arguments.output;
    const std::string& target = arguments.target;
    const std::string& depfile = arguments.depfile;
    const std::vector<std::string>& sources = arguments.sources;

    try {
        TriqRc::ResourceSet resources;
        for (const std::string& source : sources)
            TriqRc::ParseSourceFile(source, resources);
        const std::vector<TriqRc::Resource> tree = resources.Tree();
        if (arguments.list) {
            List(tree);
            return 0;
        }
        const std::string block = output + ".gsres";
        std::filesystem::path parent = std::filesystem::path(output).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);
        TriqRc::WriteFile(block, TriqRc::DirectoryBlock(tree));
        if (target == "linux")
            TriqRc::WriteFile(output + ".gsres.cpp",
                              TriqRc::EmbeddingSource(std::filesystem::absolute(block).generic_string()));
        else
            TriqRc::WriteWindresScript(resources, output + ".rc",
                                       std::filesystem::absolute(output + ".rc.d").generic_string());
        if (!depfile.empty()) {
            std::string rule = DepfileEscape(block) + ":";
            for (const std::string& input : resources.inputs)
                rule += " \\\n  " + DepfileEscape(std::filesystem::absolute(input).generic_string());
            TriqRc::WriteFile(depfile, rule + "\n");
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}

// triq-rc: compiles resource sources into the resource tree of a module.
#include "Outputs.hpp"
#include "Source.hpp"
#include "TriqVersion.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const Usage = R"(Usage:
  triq-rc --target linux|windows --output BASE [--depfile FILE] SOURCE...
  triq-rc --list SOURCE...
  triq-rc -h | --help | --version

Compiles resource sources (string lists, dialog layouts with help anchors, module ids, icons,
manifests, raw data; the language is described in Tools/README.md) into the resource tree of a
module, every resource in language 1033.

  --target linux    writes BASE.gsres (the tree) and BASE.gsres.cpp, a C++ file that embeds the
                    tree in section .gsresources of the module it is compiled into
  --target windows  writes BASE.rc and its data files in BASE.rc.d/ for windres, and BASE.gsres
  --output BASE     path and base name of the outputs
  --depfile FILE    also writes a dependency file (make syntax) naming every file read
  --list            prints the tree (type, name, language, size) and writes nothing
  -h, --help        prints this text
  --version         prints the version of triq-rc

Faults in a source are reported as "file:line: message"; the exit code is then 1.
)";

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

// Reads the command line, parses all sources into one set and then either lists the tree or writes
// the outputs. The exit code is 2 for a wrong command line, 1 for an exception while compiling or
// writing, and 0 otherwise.
int main(int argc, char** argv) {
    std::string target;
    std::string output;
    std::string depfile;
    bool list = false;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument as the option's value, whatever it looks like, and moves i past
        // it so that the loop does not read it again. A repeated option overrides the earlier one.
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::cerr << "triq-rc: " << argument << " needs a value\n" << Usage;
                std::exit(2);
            }
            into = argv[++i];
        };
        // Answered as soon as it is met; arguments after it are not looked at.
        if (argument == "--help" || argument == "-h") {
            std::cout << Usage;
            return 0;
        } else if (argument == "--version") {
            std::cout << "triq-rc " << Triq::kVersion << "\n";
            return 0;
        } else if (argument == "--target") {
            value(target);
        } else if (argument == "--output") {
            value(output);
        } else if (argument == "--depfile") {
            value(depfile);
        } else if (argument == "--list") {
            list = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not come here but counts as a source name.
            std::cerr << "triq-rc: unknown option " << argument << "\n" << Usage;
            return 2;
        } else {
            sources.push_back(argument);
        }
    }
    // Listing needs only sources. Writing also needs an output base and one of the two targets,
    // and the message names the first of these that is wrong.
    if (sources.empty() || (!list && (output.empty() || (target != "linux" && target != "windows")))) {
        std::cerr << "triq-rc: "
                  << (sources.empty()  ? "no source files given"
                      : output.empty() ? "--output is missing"
                                       : "--target must be linux or windows")
                  << "\n"
                  << Usage;
        return 2;
    }

    try {
        // One set collects all sources, so icon image ids run on from one source to the next and
        // the dependency file can name every input.
        TriqRc::ResourceSet resources;
        for (const std::string& source : sources)
            TriqRc::ParseSourceFile(source, resources);
        // Built before any directory or file is created, so a fault found up to here leaves no
        // partial output.
        const std::vector<TriqRc::Resource> tree = resources.Tree();
        if (list) {
            List(tree);
            return 0;
        }
        const std::string block = output + ".gsres";
        std::filesystem::path parent = std::filesystem::path(output).parent_path();
        // A base name without a directory has an empty parent path, for which there is nothing to
        // create.
        if (!parent.empty())
            std::filesystem::create_directories(parent);
        // Written for both targets, and also the file that the dependency rule below is about.
        TriqRc::WriteFile(block, TriqRc::DirectoryBlock(tree));
        // Both branches pass absolute paths, so the generated file can be compiled from another
        // working directory. The Windows script is made from the resource set itself, not from the
        // tree.
        if (target == "linux")
            TriqRc::WriteFile(output + ".gsres.cpp",
                              TriqRc::EmbeddingSource(std::filesystem::absolute(block).generic_string()));
        else
            TriqRc::WriteWindresScript(resources, output + ".rc",
                                       std::filesystem::absolute(output + ".rc.d").generic_string());
        if (!depfile.empty()) {
            // The target keeps the path as given with --output, while the inputs are made
            // absolute. Each input goes on a line of its own, joined to the rule by a backslash
            // before the line break.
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

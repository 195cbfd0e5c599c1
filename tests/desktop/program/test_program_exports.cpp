// The web engine module is loaded into the desktop program with RTLD_NOW and
// takes the toolkit's symbols from the program, which exports only the ones
// it lists.  Every symbol the module needs must then come from the program
// or from a library of the program or of the module; else the module does
// not load and the program shows no web page.  Read with nm and ldd from
// the built files, as the dynamic linker would resolve them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The lines a command prints; empty when it fails.
std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : std::string();
}

// The dynamic symbols of some files, defined ones or undefined (not weak)
// ones, without their version (one nm for all: one per file takes long).
std::set<std::string> Symbols(const std::set<std::string>& files, bool defined) {
    std::string command = std::string("nm -D ") + (defined ? "--defined-only" : "--undefined-only");
    for (const std::string& f : files) command += " '" + f + "'";
    std::set<std::string> out;
    std::istringstream lines(Run(command));
    std::string line;
    while (std::getline(lines, line)) {
        // "value type name", or "type name" for undefined ones; nm heads
        // each file's list with "file:" when given several.
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        const std::string type = c.empty() ? a : b;
        std::string name = c.empty() ? b : c;
        if (!defined && type != "U") continue;  // weak: may stay unresolved
        name = name.substr(0, name.find('@'));
        if (!name.empty()) out.insert(name);
    }
    return out;
}

// The libraries the dynamic linker loads for a file (ldd's paths).
std::set<std::string> Libraries(const std::string& file) {
    std::set<std::string> out;
    std::istringstream lines(Run("ldd '" + file + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("=> /");
        if (arrow == std::string::npos) continue;
        const size_t start = arrow + 3;
        out.insert(line.substr(start, line.find(' ', start) - start));
    }
    return out;
}

}  // namespace

TEST(ProgramExports, EverySymbolTheWebModuleNeedsIsDefinedWhereItLoads) {
    const std::string program = ZARIX_DESKTOP_PROGRAM;
    const std::string module = ZARIX_WEB_MODULE;
    const std::set<std::string> needed = Symbols({module}, false);
    ASSERT_FALSE(needed.empty()) << "nm read nothing from " << module;
    std::set<std::string> files = Libraries(program);
    files.merge(Libraries(module));
    ASSERT_FALSE(files.empty());
    files.insert(program);
    const std::set<std::string> defined = Symbols(files, true);
    ASSERT_FALSE(defined.empty());
    for (const std::string& name : needed) EXPECT_TRUE(defined.count(name)) << name << " is defined nowhere";
}

// docs/language.md lists every message the programs raise. The sources are
// read when the test runs, so a message added without its entry fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

struct SourceFile {
    std::string path;
    std::string text;  // comments blanked out, every other byte in place
};

// How a message reaches the user: a fatal error adds " Aborting...", the
// scanner's own failures print the message alone, a syntax error has its line.
struct Form {
    std::string prefix;
    std::string suffix;
};

// The message expression of each kind of raise, where the messages start.
struct Raiser {
    // messageArgument counts from 0. Wrappers such as Error_raise need no entry: the parameter
    // they hand to FatalError is followed back to their callers.
    std::string function;
    size_t messageArgument;
};
const std::vector<Raiser> raisers = {{"FatalError", 0}, {"Error_printErrorAndExit", 0}, {"yyerror", 0}};

// scenecheck's findings: the message argument of the checker's calls, and
// the hints SyntaxHint_for returns. Their pieces that only the scene fills in
// (a number, a word of it, a line) stand as placeholders in docs/language.md.
const std::vector<Raiser> findingRaisers = {
    {"error", 1}, {"warning", 1}, {"unplacedError", 0}, {"unplacedWarning", 0}};
const std::vector<std::string> findingReturners = {"SyntaxHint_for"};

// Stands for a piece of a finding that the scene fills in.
constexpr char wildcard = '\x01';

// Names whose value comes from the user, shown in docs/language.md as a word
// in capitals, wherever a message uses them.
const std::map<std::string, std::string> placeholders = {{"path", "PATH"}};

Form formOf(const std::string& function, const std::vector<std::string>& arguments)
{
    // The N is a literal letter that stands for the line number in the reference.
    if (function == "yyerror")
        return {"** line N:", ""};
    // FatalError's second argument is its status; 2 is the scanner's.
    if (function == "FatalError" && arguments.size() > 1 && arguments[1] == "2")
        return {"", ""};
    return {"", " Aborting..."};
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return "";
    // The last non-blank exists because a first one was found. For "  ab " they are at 2 and 3,
    // which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Comments become blanks, so that positions and line numbers stay the same.
std::string withoutComments(const std::string& text)
{
    // The states are worked out from text while the blanks go into this copy, so a byte already
    // blanked cannot affect the scan.
    std::string code = text;
    enum { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING, CHARACTER } state = CODE;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case CODE:
            if (c == '/' && (next == '/' || next == '*')) {
                state = next == '/' ? LINE_COMMENT : BLOCK_COMMENT;
                code[i] = code[i + 1] = ' ';
                i++;
            } else if (c == '"') {
                // Literals are tracked so that two slashes inside a string are not taken for a
                // comment.
                state = STRING;
            } else if (c == '\'') {
                state = CHARACTER;
            }
            break;
        case LINE_COMMENT:
            // The newline itself is kept, as in block comments, because lineOf() counts them.
            if (c == '\n')
                state = CODE;
            else
                code[i] = ' ';
            break;
        case BLOCK_COMMENT:
            if (c == '*' && next == '/') {
                code[i] = code[i + 1] = ' ';
                i++;
                state = CODE;
            } else if (c != '\n') {
                code[i] = ' ';
            }
            break;
        case STRING:
        case CHARACTER:
            if (c == '\\')
                i++;
            else if (c == (state == STRING ? '"' : '\''))
                state = CODE;
            break;
        }
    }
    return code;
}

// Splits text[begin, end) at the separator where it stands outside brackets
// and literals; end is where the brackets close, or the end of the text.
std::vector<std::string> splitOutside(const std::string& text, size_t begin, char separator, size_t* end)
{
    // Splitting `"a, b", f(x, y)` at commas gives two parts, because the first comma is in a
    // literal and the last one is at depth 1.
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = begin;
    size_t i = begin;
    for (; i < text.size(); i++) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // Stops on the closing quote, which the outer loop then passes; a backslash skips the
            // character after it.
            for (i++; i < text.size() && text[i] != c; i++)
                i += text[i] == '\\';
        } else if (c == '(' || c == '[' || c == '{') {
            depth++;
        } else if (c == ')' || c == ']' || c == '}') {
            // A closing bracket at depth 0 belongs to the call being split, so it ends the list.
            // Any other one only lowers the depth.
            if (depth-- == 0)
                break;
        } else if (c == separator && depth == 0) {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last part has no separator after it. It is added even when empty, so a call with no
    // arguments yields one empty string.
    parts.push_back(trim(text.substr(start, i - start)));
    if (end != nullptr)
        *end = i;
    return parts;
}

// The arguments of the call whose opening parenthesis is at open.
std::vector<std::string> callArguments(const std::string& text, size_t open, size_t* close = nullptr)
{
    return splitOutside(text, open + 1, ',', close);
}

// A parameter declaration rather than an argument: a type, then a name.
bool isDeclaration(const std::string& argument)
{
    // Needs blanks between type and name, so "const char* what" matches, while a lone name or a
    // literal does not. A default value is allowed.
    static const std::regex declaration(R"(^(const\s+)?[A-Za-z_][\w:]*(<[^()]*>)?\s*[*&]*\s+[*&]*\w+(\s*=.*)?$)");
    return std::regex_match(argument, declaration);
}

int lineOf(const SourceFile& file, size_t position)
{
    // Newlines before position are counted and 1 added, so an offset in the first line gives 1.
    return 1 + static_cast<int>(std::count(file.text.begin(), file.text.begin() + position, '\n'));
}

// Finds what the message expressions at the raise sites can be, following a
// message passed on as a parameter to the calls of its function, a named
// constant to its definition, and pieces joined with + to every combination.
class MessageFinder {
public:
    explicit MessageFinder(std::vector<SourceFile> sources) : sources_(std::move(sources)) {}

    // scenecheck's findings, each literal text with a wildcard for every piece
    // that is not one (a call, a variable, a parameter no caller fills with text).
    std::set<std::string> findingPatterns()
    {
        wildcards_ = true;
        std::set<std::string> patterns;
        const auto add = [&](const std::string& message, const SourceFile& file, size_t position) {
            for (const std::string& pattern : evaluate(message, file, position, 0)) {
                if (pattern.find_first_not_of(wildcard) == std::string::npos)
                    problem(file, position, "a finding with no text of its own: " + message);
                else
                    patterns.insert(pattern);
            }
        };
        forEachMessage(findingRaisers, [&](const Raiser&, const SourceFile& file, size_t position,
                                           const std::vector<std::string>&, const std::string& message) {
            add(message, file, position);
        });
        for (const std::string& function : findingReturners)
            forEachReturn(function, [&](const SourceFile& file, size_t position, const std::string& expression) {
                if (expression != "\"\"")
                    add(expression, file, position);
            });
        wildcards_ = false;
        return patterns;
    }

    // Every message as docs/language.md must show it: in backticks, in its form.
    std::set<std::string> documentedForms()
    {
        std::set<std::string> forms;
        forEachMessage(raisers, [&](const Raiser& raiser, const SourceFile& file, size_t position,
                                    const std::vector<std::string>& arguments, const std::string& message) {
            // The mains print a failure raised elsewhere.
            if (std::regex_match(message, std::regex(R"(\w+\.what\(\))")))
                return;
            const Form form = formOf(raiser.function, arguments);
            for (const std::string& text : evaluate(message, file, position, 0))
                forms.insert("`" + form.prefix + text + form.suffix + "`");
        });
        return forms;
    }

    const std::vector<std::string>& problems() const { return problems_; }

private:
    // The message expression of every call of the raisers, but a parameter's declaration.
    template <typename Visit>
    void forEachMessage(const std::vector<Raiser>& raisersOfMessages, Visit visit)
    {
        for (const Raiser& raiser : raisersOfMessages) {
            forEachCall(raiser.function, [&](const SourceFile& file, size_t position,
                                             const std::vector<std::string>& arguments) {
                if (arguments.size() <= raiser.messageArgument) {
                    problem(file, position, "too few arguments");
                    return;
                }
                const std::string& message = arguments[raiser.messageArgument];
                if (!isDeclaration(message))
                    visit(raiser, file, position, arguments, message);
            });
        }
    }

    template <typename Visit>
    void forEachCall(const std::string& function, Visit visit)
    {
        // The word boundary keeps longer names that merely end in function from matching.
        const std::regex call("\\b" + function + "\\s*\\(");
        for (const SourceFile& file : sources_) {
            for (auto m = std::sregex_iterator(file.text.begin(), file.text.end(), call);
                 m != std::sregex_iterator(); ++m) {
                // The match ends with the parenthesis. "FatalError (" found at 10 is 12 long, so
                // the parenthesis is at 10 + 12 - 1 = 21.
                const size_t open = static_cast<size_t>(m->position() + m->length() - 1);
                visit(file, open, callArguments(file.text, open));
            }
        }
    }

    // Every expression the definition of function returns.
    template <typename Visit>
    void forEachReturn(const std::string& function, Visit visit)
    {
        const std::regex definition("\\b" + function + "\\s*\\([^;{}]*\\)\\s*\\{");
        static const std::regex returned(R"(\breturn\b)");
        for (const SourceFile& file : sources_) {
            for (auto m = std::sregex_iterator(file.text.begin(), file.text.end(), definition);
                 m != std::sregex_iterator(); ++m) {
                size_t end = 0;
                const size_t body = static_cast<size_t>(m->position() + m->length());
                splitOutside(file.text, body, '\0', &end);
                const std::string text = file.text.substr(0, end);
                for (auto r = std::sregex_iterator(text.begin() + static_cast<std::ptrdiff_t>(body), text.end(), returned);
                     r != std::sregex_iterator(); ++r) {
                    const size_t start = body + static_cast<size_t>(r->position() + r->length());
                    visit(file, start, splitOutside(text, start, ';', nullptr).front());
                }
            }
        }
    }

    void problem(const SourceFile& file, size_t position, const std::string& what)
    {
        // Collected instead of thrown, so that one run shows all of them.
        problems_.push_back(file.path + ":" + std::to_string(lineOf(file, position)) + ": " + what);
    }

    std::set<std::string> evaluate(const std::string& expression, const SourceFile& file, size_t position,
                                   int depth)
    {
        // Depth grows by one for each function a message passes through. The limit ends the search
        // when a function hands its parameter on to itself, which would otherwise recurse forever.
        if (depth > 8) {
            problem(file, position, "messages passed on too deep: " + expression);
            return {};
        }
        // Starts with one empty text so that the first term has something to join to. "bad " +
        // what + " here", with two values for what, gives two texts. A term without values leaves
        // the whole expression without any.
        std::set<std::string> texts = {""};
        for (const std::string& term : splitOutside(expression, 0, '+', nullptr)) {
            std::set<std::string> joined;
            for (const std::string& piece : evaluateTerm(term, file, position, depth))
                for (const std::string& text : texts)
                    joined.insert(text + piece);
            texts = joined;
        }
        return texts;
    }

    std::set<std::string> evaluateTerm(const std::string& term, const SourceFile& file, size_t position,
                                       int depth)
    {
        static const std::regex literals(R"(^("([^"\\]|\\.)*"\s*)+$)");
        static const std::regex conversion(R"(^std::string\s*\((.*)\)$)");
        static const std::regex name(R"(^(\w+)(<[^()]*>)?$)");
        std::smatch m;
        if (std::regex_match(term, literals))
            return {literalText(term)};
        if (std::regex_match(term, m, conversion))
            return evaluate(m[1], file, position, depth);
        if (std::regex_match(term, m, name)) {
            if (const auto placeholder = placeholders.find(m[1]); placeholder != placeholders.end())
                return {placeholder->second};
            size_t index = 0;
            const std::string function = enclosingFunctionWithParameter(file, position, m[1], &index);
            if (!function.empty()) {
                std::set<std::string> passed = passedTo(function, index, depth);
                if (passed.empty() && wildcards_)
                    return {std::string(1, wildcard)};
                return passed;
            }
            if (!wildcards_)
                return constant(m[1], file, position);
        }
        if (wildcards_)
            return {std::string(1, wildcard)};
        problem(file, position, "cannot tell what message this is: " + term);
        return {};
    }

    static std::string literalText(const std::string& literals)
    {
        std::string text;
        bool inside = false;
        for (size_t i = 0; i < literals.size(); i++) {
            const char c = literals[i];
            // Quotes only switch the state, so blanks between adjacent literals are left out:
            // "scan" "ner" becomes scanner.
            if (c == '"')
                inside = !inside;
            else if (inside && c == '\\')
                text += literals[++i] == 'n' ? '\n' : literals[i];
            else if (inside)
                text += c;
        }
        return text;
    }

    // The function defined around position whose parameter list declares
    // parameter, or "" when none does; index is the parameter's place.
    static std::string enclosingFunctionWithParameter(const SourceFile& file, size_t position,
                                                      const std::string& parameter, size_t* index)
    {
        // Also matches statements such as "if (x) {", but x alone is no declaration and is passed
        // over below.
        static const std::regex header(R"(\b(\w+)\s*\(([^()]*)\)\s*(const\s*)?\{)");
        const std::string before = file.text.substr(0, position);
        std::string found;
        for (auto m = std::sregex_iterator(before.begin(), before.end(), header); m != std::sregex_iterator();
             ++m) {
            const std::vector<std::string> parameters = splitOutside((*m)[2], 0, ',', nullptr);
            for (size_t i = 0; i < parameters.size(); i++) {
                // The default value is cut off so that the parameter's name is the last thing in
                // the text, where the next pattern expects it.
                const std::string declared = std::regex_replace(parameters[i], std::regex(R"(\s*=.*$)"), "");
                if (isDeclaration(declared) &&
                    std::regex_search(declared, std::regex("\\b" + parameter + "$"))) {
                    // Later matches overwrite earlier ones, so the nearest header before position
                    // that declares the parameter wins.
                    found = (*m)[1];
                    *index = i;
                }
            }
        }
        return found;
    }

    std::set<std::string> passedTo(const std::string& function, size_t index, int depth)
    {
        std::set<std::string> texts;
        // Functions are matched by name alone, across all sources. A function that is not called
        // adds no texts and no problem.
        forEachCall(function, [&](const SourceFile& file, size_t position,
                                  const std::vector<std::string>& arguments) {
            if (arguments.size() <= index || isDeclaration(arguments[index]))
                return;
            // Evaluated at the place of the call, because names in the argument belong to the
            // calling function.
            const std::set<std::string> passed = evaluate(arguments[index], file, position, depth + 1);
            texts.insert(passed.begin(), passed.end());
        });
        return texts;
    }

    // The string literals of the constant's definition, each a possible value.
    std::set<std::string> constant(const std::string& name, const SourceFile& file, size_t position)
    {
        // The lookahead rejects ==, so a comparison is not taken for a definition. The initialiser
        // runs to the next semicolon and may span lines.
        const std::regex definition("\\b" + name + "\\s*=(?!=)([^;]*);");
        static const std::regex literal(R"("([^"\\]|\\.)*")");
        std::set<std::string> texts;
        // Searches every source and takes the first definition in each, so a name defined in two
        // files contributes the texts of both.
        for (const SourceFile& source : sources_) {
            std::smatch m;
            if (!std::regex_search(source.text, m, definition))
                continue;
            const std::string initializer = m[1];
            for (auto l = std::sregex_iterator(initializer.begin(), initializer.end(), literal);
                 l != std::sregex_iterator(); ++l)
                texts.insert(literalText(l->str()));
        }
        if (texts.empty())
            problem(file, position, "no text found for " + name);
        return texts;
    }

    std::vector<SourceFile> sources_;
    std::vector<std::string> problems_;
    bool wildcards_ = false;
};

// Whether some backticked text of the reference reads as pattern, each
// wildcard standing for any characters (a placeholder, or nothing).
bool documentedAsPattern(const std::string& pattern, const std::vector<std::string>& spans)
{
    std::string expression;
    for (const char c : pattern) {
        if (c == wildcard)
            expression += ".*";
        else if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            expression += std::string("\\") + c;
        else
            expression += c;
    }
    const std::regex form(expression);
    return std::any_of(spans.begin(), spans.end(), [&](const std::string& span) { return std::regex_match(span, form); });
}

// The texts between backticks in text.
std::vector<std::string> backtickedSpans(const std::string& text)
{
    std::vector<std::string> spans;
    static const std::regex span("`([^`]+)`");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), span); m != std::sregex_iterator(); ++m)
        spans.push_back((*m)[1]);
    return spans;
}

// The sources in folders of the project.
std::vector<SourceFile> sourcesIn(std::initializer_list<const char*> folders)
{
    std::vector<SourceFile> sources;
    for (const char* folder : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/" + folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".cpp" || extension == ".h")
                sources.push_back({entry.path().string(), withoutComments(readFile(entry.path().string()))});
        }
    }
    return sources;
}

// The sources of the two programs and their library.
std::vector<SourceFile> programSources()
{
    return sourcesIn({"geometry", "image", "scene", "render", "tracer", "vecdemo"});
}

}  // namespace

TEST(LanguageReference, FollowsMessagesThroughParametersConstantsAndPieces)
{
    const SourceFile source{"a.cpp", withoutComments(R"(
void Error_raise(const std::string& message) { throw FatalError(message); }
void yy_fatal_error(const char* message) { throw FatalError(message, 2); }
static void refuse(const char* what, int n)
{
    Error_raise(std::string("bad ") + what + " here");
}
const char* const limitMessage = "too big";
void f()
{
    refuse("x", 1);
    refuse("y, z", 2);
    Error_raise(limitMessage);  // Error_raise("only in a comment")
    yy_fatal_error("scan" "ner");
    yyerror("oops");
    Error_printErrorAndExit(failure.what());
    Error_raise("Won't open " + path + " twice");
}
)")};
    MessageFinder finder({source});
    const std::set<std::string> expected = {"`bad x here Aborting...`", "`bad y, z here Aborting...`",
                                            "`too big Aborting...`", "`scanner`", "`** line N:oops`",
                                            "`Won't open PATH twice Aborting...`"};
    EXPECT_EQ(finder.documentedForms(), expected);
    EXPECT_EQ(finder.problems(), std::vector<std::string>{});
}

TEST(LanguageReference, AnExpressionThatCannotBeFollowedIsAProblem)
{
    const SourceFile source{"b.cpp", "void g(int n) { Error_raise(describe(n)); }\n"
                                     "void Error_raise(const std::string& message) { throw FatalError(message); }\n"};
    MessageFinder finder({source});
    EXPECT_EQ(finder.documentedForms(), std::set<std::string>{});
    EXPECT_EQ(finder.problems(), std::vector<std::string>{"b.cpp:1: cannot tell what message this is: describe(n)"});
}

TEST(LanguageReference, ListsEveryMessageTheProgramsRaise)
{
    MessageFinder finder(programSources());
    // Has to run before problems() is read, because the search is what fills that list.
    const std::set<std::string> forms = finder.documentedForms();
    EXPECT_EQ(finder.problems(), std::vector<std::string>{});
    // A few that only forwarding, constants and pieces lead to, so that a
    // finder that found nothing cannot pass.
    for (const char* known : {"`Can't calculate height: division by zero Aborting...`",
                              "`Out of memory creating sphere Aborting...`", "`0 Aborting...`",
                              "`Can't normalize zero vector Aborting...`", "`input in flex scanner failed`",
                              "`** line N:parse error`"})
        EXPECT_TRUE(forms.count(known)) << known;

    const std::string reference = readFile(std::string(SOURCE_DIR) + "/docs/language.md");
    // The search includes the backticks, so a message that is merely part of a longer documented
    // one does not count. EXPECT lets the loop go on and name every missing entry.
    for (const std::string& form : forms)
        EXPECT_NE(reference.find(form), std::string::npos) << form << " is not in docs/language.md";
}

TEST(LanguageReference, MatchesFindingsByTheirTextAroundPlaceholders)
{
    const SourceFile source{"c.cpp", withoutComments(R"(
void note(int line) { warning(at, "the item at line " + std::to_string(line) + " is " + adjective(line)); }
void f() { unplacedError("no camera"); error(at, kind + std::string(" is ") + "bad", hint); }
std::string SyntaxHint_for(int c)
{
    if (c == 1)
        return "write " + digits(c) + " as it is; or not";
    return "";
}
)")};
    MessageFinder finder({source});
    const std::string w(1, wildcard);
    const std::set<std::string> expected = {"the item at line " + w + " is " + w, "no camera", w + " is bad",
                                            "write " + w + " as it is; or not"};
    EXPECT_EQ(finder.findingPatterns(), expected);
    EXPECT_EQ(finder.problems(), std::vector<std::string>{});
    const std::vector<std::string> spans = backtickedSpans("`the item at line N is RED` and `no camera.`");
    EXPECT_TRUE(documentedAsPattern("the item at line " + w + " is " + w, spans));
    EXPECT_FALSE(documentedAsPattern("no camera", spans));
}

TEST(LanguageReference, ListsEveryFindingOfScenecheck)
{
    MessageFinder finder(sourcesIn({"scenecheck"}));
    const std::set<std::string> patterns = finder.findingPatterns();
    EXPECT_EQ(finder.problems(), std::vector<std::string>{});
    // Findings made of pieces, so that a finder that found nothing cannot pass.
    EXPECT_TRUE(patterns.count("the light lies inside the sphere at line " + std::string(1, wildcard) +
                               ", which shuts it in"));
    EXPECT_TRUE(patterns.count("this '\"' opens a string that is never closed"));
    const std::vector<std::string> spans =
        backtickedSpans(readFile(std::string(SOURCE_DIR) + "/docs/language.md"));
    for (const std::string& pattern : patterns) {
        std::string shown = pattern;
        std::replace(shown.begin(), shown.end(), wildcard, '*');
        EXPECT_TRUE(documentedAsPattern(pattern, spans)) << shown << " is not in docs/language.md";
    }
}

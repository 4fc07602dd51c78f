#include "BoundaryRules.hpp"

#include "HostText.hpp"

namespace Host {

namespace {

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool EqualIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (USize i = 0; i < left.size(); ++i) {
        auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

std::string_view BoundaryText(Boundary boundary) {
    switch (boundary) {
    case Boundary::HostTable:
        return "slot";
    case Boundary::EntryTable:
        return "entry";
    case Boundary::Handler:
        return "handler";
    case Boundary::Export:
        return "export";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return "?";
}

} // namespace

std::string_view WindowText(Window window) {
    switch (window) {
    case Window::OnceLoaded:
        return "once loaded";
    case Window::InsideRegisterMenus:
        return "inside RegisterMenus";
    case Window::InstallHandlersToRelease:
        return "from InstallHandlers until ReleaseData returns";
    case Window::InitialisedUntilReleaseData:
        return "after InstallHandlers, before ReleaseData";
    }
    return "?";
}

std::string_view AnswerText(Answer answer) {
    switch (answer) {
    case Answer::Nothing:
        return "nothing";
    case Answer::Zero:
        return "0";
    case Answer::One:
        return "1";
    case Answer::NoHostTable:
        return "0x81060001";
    case Answer::ZeroOrItsError:
        return "0 or the error a service answered it in the call";
    case Answer::ZeroOrError:
        return "0 or an error code";
    case Answer::AnyCodeUnchanged:
        return "any code, handed to the caller unchanged";
    }
    return "?";
}

std::string NullsText(const BoundaryRule& rule) {
    if (!rule.mayBeNull.empty())
        return std::string(rule.mayBeNull);
    return rule.reservedArgument ? "none but the reserved one, which is null" : "none";
}

USize NeverNullCount(const BoundaryRule& rule) {
    USize count = 0;
    for (const std::string_view name : rule.neverNull)
        count += name.empty() ? 0 : 1;
    return count;
}

std::string RuleName(const BoundaryRule& rule) {
    std::string text = std::string(rule.name) + " (" + std::string(BoundaryText(rule.boundary));
    if (rule.offset != kNoOffset)
        text += " " + std::to_string(rule.offset);
    return text + ")";
}

std::string RuleTag(const BoundaryRule& rule) {
    std::string tag = "[" + std::string(BoundaryText(rule.boundary)) + " ";
    tag += rule.offset != kNoOffset ? std::to_string(rule.offset) : std::string(rule.name);
    tag += std::string("; called by the ") + (rule.calledByHost ? "host " : "module ") +
           std::string(WindowText(rule.window)) + "; " + (rule.takesToken ? "token first" : "no token") +
           "; owns: " + std::string(rule.owns) + "; " +
           (rule.entryMayBeNull ? "may be null, then never called" : "never null") +
           "; null arguments: " + NullsText(rule) + "; answers: " + std::string(AnswerText(rule.answer));
    if (rule.answerBeforeTable && *rule.answerBeforeTable != rule.answer)
        tag += ", before the table " + std::string(AnswerText(*rule.answerBeforeTable));
    return tag + "]";
}

std::optional<Service> FindService(std::string_view nameOrOffset) {
    Int32 offset = 0;
    const bool numeric = ParseInt32(nameOrOffset, offset);
    // The row index becomes the Service, so kServiceRules must keep the order of the enum.
    for (int index = 0; index < kServiceCount; ++index) {
        const BoundaryRule& rule = kServiceRules[static_cast<USize>(index)];
        // Input that parses as a number is compared with offsets only. Widening to Int64 keeps -1
        // from equalling 4294967295.
        if (numeric ? static_cast<Int64>(rule.offset) == offset : EqualIgnoringCase(rule.name, nameOrOffset))
            return static_cast<Service>(index);
    }
    return std::nullopt;
}

} // namespace Host

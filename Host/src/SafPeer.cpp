/*
 * Turns the two untyped data pointers of a SAF command into trace text, and asks the add-on for
 * its handle counts. The command code alone decides what each pointer is cast to, so the pointers
 * must belong to that same command. SafTraceData serves both sides of a call, showing inputs
 * before it and results after it. IsSafAddOn belongs ahead of it, since another module may give
 * the same code other data.
 */
#include "SafPeer.hpp"

#include "HostText.hpp"
#include "SafAddOn/SafCommands.hpp"

#include "GS/Array.hpp"

namespace Host {

namespace {

std::string HandleText(const void* handle) {
    return handle != nullptr ? PointerValueText(handle) : "null";
}

// Takes the address of a handle variable, where HandleText takes the handle itself.
std::string HandleAt(const void* variable) {
    return variable != nullptr ? HandleText(*static_cast<void* const*>(variable)) : "null";
}

} // namespace

bool IsSafAddOn(const ModuleId& id) {
    return id.developerId == Saf::kSafAddOnId.developerId && id.localId == Saf::kSafAddOnId.localId;
}

std::optional<std::string> SafTraceData(Int32 code, void* first, void* second, bool answered) {
    switch (code) {
    case Saf::kCmdAcquireHandle:
        return answered ? "handle=" + HandleAt(first) : "handle variable=" + PointerText(first);
    // The handle is shown before the call only, as the command has no result to decode.
    case Saf::kCmdReleaseHandle:
        return answered ? std::string() : "handle=" + HandleAt(first);
    case Saf::kCmdSetTranslator:
        return answered ? std::string()
                        : "handle=" + HandleText(first) +
                              ", translator=" + NameText(static_cast<const GS::UniString*>(second));
    case Saf::kCmdShowTranslatorDialog:
        return answered ? std::string() : "handle=" + HandleAt(second);
    case Saf::kCmdGetTranslator:
        return answered ? "translator=" + NameText(static_cast<const GS::UniString*>(second))
                        : "handle=" + HandleText(first);
    case Saf::kCmdGetTranslatorList: {
        if (!answered)
            return "handle=" + HandleText(second);
        const auto* names = static_cast<const GS::Array<GS::UniString>*>(first);
        if (names == nullptr)
            return std::string("translators=null");
        std::string text;
        for (const GS::UniString& name : *names)
            text += (text.empty() ? "" : ", ") + Quote(name);
        return "translators=[" + text + "]";
    }
    case Saf::kCmdFillTranslatorPopup:
        return answered ? std::string() : "pop-up=" + PointerText(first) + ", handle=" + HandleText(second);
    case Saf::kCmdHandleReport:
        if (!answered)
            return "counts=" + PointerText(first) + "/" + PointerText(second);
        if (first == nullptr || second == nullptr)
            return std::string();
        return "still acquired=" + std::to_string(*static_cast<const Int32*>(first)) +
               ", bad releases=" + std::to_string(*static_cast<const Int32*>(second));
    default:
        // No value means an unknown code; an empty string means a known command with nothing to
        // show.
        return std::nullopt;
    }
}

// The handler is called directly and must not be null. Counts start at -1, which tells an
// unwritten count from 0.
GSErrCode AskSafHandleCounts(AddOnCommandHandlerProc handler, SafHandleCounts& counts) {
    return handler(Saf::kCmdHandleReport, Saf::kCommandVersion, &counts.stillAcquired, &counts.badReleases,
                   true);
}

} // namespace Host

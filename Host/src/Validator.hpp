// The host's checks on every service call: the thread, the token and the lifecycle window of the
// calling module, as the table of boundary rules has them. A call that breaks one of them is
// reported as "<slot> (slot <offset>): <rule>: <what happened>" and refused; every report makes
// the run fail.
#pragma once

#include "BoundaryRules.hpp"
#include "HostModule.hpp"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Host {

class Validator {
public:
    using Printer = std::function<void(const std::string& line)>;

    Validator(std::thread::id hostThread, Printer printer);

    // Reports a broken rule: printed at once as "FAIL: <message>", counted for the exit code.
    void Fail(const std::string& message);
    // "<name> (<where>): <rule>: <what happened>".
    void Broke(const BoundaryRule& rule, std::string_view broken, const std::string& happened);
    std::vector<std::string> Failures() const;

    // One token for each loaded module; a token is never reused, also not for the same module
    // loaded again.
    void* IssueToken(ModuleInstance& module);
    // From now on the token is refused (after ReleaseData, or when unloading starts).
    void RevokeToken(ModuleInstance& module);
    // "#1", "#1 (revoked)", "null", or the raw value with "(not issued)".
    std::string TokenText(const void* token) const;

    // The host's calls into modules, innermost last; the module being called is the one whose
    // code makes any service call that arrives meanwhile.
    class CallScope {
    public:
        CallScope(Validator& validator, ModuleInstance& module, HostCall call);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        Validator& validator;
        ModuleInstance& module;
    };
    ModuleInstance* ActiveModule() const;

    // The calling module when the call may be served; null when it is refused (and reported).
    ModuleInstance* Admit(Service service, const void* token);
    // The module a token names, if any (for messages and the trace).
    ModuleInstance* TokenOwner(const void* token) const;

    // Notes a service's answer to the module being called: an entry callback may pass it on.
    void NoteAnswer(GSErrCode answer);

private:
    struct TokenCell {
        int number = 0;
        ModuleInstance* owner = nullptr;
        bool revoked = false;
    };

    const TokenCell* FindToken(const void* token) const;
    // Reports each handle that crossed the boundary inside the host's call at `depth` and that the
    // module has not freed now that the call returns.
    void CheckHandlesFreed(ModuleInstance& module, HostCall call, USize depth);

    std::thread::id hostThread;
    Printer printer;
    mutable std::mutex lock; // service calls may come from other threads
    std::vector<std::string> failures;
    std::deque<TokenCell> tokens;
    std::map<const void*, USize> tokenIndex;
    std::vector<ModuleInstance*> active;
};

} // namespace Host

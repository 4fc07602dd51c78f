/*
 * Decides whether a module's service call may be served, and records each broken rule as a
 * failure. CallScope objects keep a stack of the host's running calls, whose top is the module
 * held responsible for a service call; Admit compares that module with the owner of the passed
 * token, the thread and the rule's window. When a scope ends, content handles still held from that
 * call are reported. One non-recursive mutex guards the tokens, the stack and the failures, so
 * code holding it must not call a method that locks it, such as Broke, Fail or TokenText.
 */
#include "Validator.hpp"

#include "HostText.hpp"

#include "GS/LiveHandles.hpp"

#include <cstdio>
#include <cstdlib>

namespace Host {

namespace {

constexpr std::string_view kThreadRule = "called on the thread that loaded the module";
constexpr std::string_view kTokenRule = "token first: the one this host lent the module it is calling";

std::string WindowRule(const BoundaryRule& rule) {
    return "called by the module " + std::string(WindowText(rule.window));
}

std::string Situation(const ModuleInstance& module) {
    std::string text = "state: " + std::string(StateName(module.state));
    // The last entry is the innermost call, the one running now.
    if (!module.calls.empty())
        text += ", during " + std::string(CallName(module.calls.back()));
    return text;
}

} // namespace

Validator::Validator(std::thread::id hostThread, Printer printer)
    : hostThread(hostThread), printer(std::move(printer)) {}

void Validator::Broke(const BoundaryRule& rule, std::string_view broken, const std::string& happened) {
    Fail(RuleName(rule) + ": " + std::string(broken) + ": " + happened);
}

void Validator::Fail(const std::string& message) {
    std::lock_guard guard(lock);
    failures.push_back(message);
    // Printing under the lock keeps the output in the order of the list, but the printer must not
    // call back into this class.
    printer("FAIL: " + message);
}

std::vector<std::string> Validator::Failures() const {
    std::lock_guard guard(lock);
    return failures;
}

void* Validator::IssueToken(ModuleInstance& module) {
    std::lock_guard guard(lock);
    // The token is the cell's own address. A deque does not move its elements when it grows at the
    // end, and no cell is removed, so the address stays valid and unique for the validator's
    // lifetime.
    TokenCell& cell = tokens.emplace_back();
    // The size already counts the new cell: the first token is number 1 at index 0.
    cell.number = static_cast<int>(tokens.size());
    cell.owner = &module;
    tokenIndex[&cell] = tokens.size() - 1;
    module.token = &cell;
    module.tokenNumber = cell.number;
    return &cell;
}

void Validator::RevokeToken(ModuleInstance& module) {
    std::lock_guard guard(lock);
    if (const auto found = tokenIndex.find(module.token); found != tokenIndex.end())
        tokens[found->second].revoked = true;
}

const Validator::TokenCell* Validator::FindToken(const void* token) const {
    // The caller must hold the lock. The pointer is only compared as a key and not dereferenced,
    // so any value a module passes can be looked up.
    const auto found = tokenIndex.find(token);
    return found == tokenIndex.end() ? nullptr : &tokens[found->second];
}

std::string Validator::TokenText(const void* token) const {
    std::lock_guard guard(lock);
    if (token == nullptr)
        return "null";
    if (const TokenCell* cell = FindToken(token))
        return "#" + std::to_string(cell->number) + (cell->revoked ? " (revoked)" : "");
    return PointerValueText(token) + " (not issued)";
}

ModuleInstance* Validator::TokenOwner(const void* token) const {
    std::lock_guard guard(lock);
    const TokenCell* cell = FindToken(token);
    return cell != nullptr ? cell->owner : nullptr;
}

Validator::CallScope::CallScope(Validator& validator, ModuleInstance& module, HostCall call)
    : validator(validator), module(module) {
    std::lock_guard guard(validator.lock);
    // Both stacks grow together: the module's own holds its nested calls, `active` the modules
    // across all calls. Scopes must end in reverse order of their start, as the destructor pops
    // the last entry of each.
    module.calls.push_back(call);
    validator.active.push_back(&module);
}

Validator::CallScope::~CallScope() {
    HostCall call;
    USize depth = 0;
    {
        std::lock_guard guard(validator.lock);
        // The depth is read before the pop, so it still counts the ending call: 1 for the module's
        // outermost call.
        depth = module.calls.size();
        call = module.calls.back();
        module.calls.pop_back();
        validator.active.pop_back();
    }
    // Runs after the lock is released, because a report locks it again through Broke and Fail.
    validator.CheckHandlesFreed(module, call, depth);
}

void Validator::CheckHandlesFreed(ModuleInstance& module, HostCall call, USize depth) {
    std::vector<HandleInCall> due;
    // Takes out the handles that crossed in the ending call or deeper. With two nested calls, the
    // return of the inner one has depth 2 and takes the handles of depth 2; those of depth 1 wait
    // for the outer call.
    std::erase_if(module.handlesInCall, [&](const HandleInCall& crossed) {
        if (crossed.depth < depth)
            return false;
        due.push_back(crossed);
        return true;
    });
    for (const HandleInCall& crossed : due) {
        // A serial that differs from the one noted at the crossing means this is no longer the
        // same live handle, so there is nothing to report.
        if (GS::LiveHandles::SerialOf(crossed.handle) != crossed.serial)
            continue;
        const BoundaryRule& rule = RuleOf(crossed.service);
        Broke(rule, "owns: " + std::string(rule.owns),
              module.Describe() + " still held the " +
                  (crossed.handedOver ? "content handle it was handed" : "content handle it passed") +
                  " when " + CallName(call) + " returned");
    }
}

ModuleInstance* Validator::ActiveModule() const {
    std::lock_guard guard(lock);
    return active.empty() ? nullptr : active.back();
}

void Validator::NoteAnswer(GSErrCode answer) {
    std::lock_guard guard(lock);
    // An answer given while no host call is running has no module to belong to and is dropped.
    if (!active.empty())
        active.back()->answersInCall.push_back(answer);
}

ModuleInstance* Validator::Admit(Service service, const void* token) {
    const BoundaryRule& rule = RuleOf(service);
    ModuleInstance* activeModule = ActiveModule();
    ModuleInstance* owner = nullptr;
    bool revoked = false;
    {
        std::lock_guard guard(lock);
        // The owner is looked up even for a revoked token, so that the messages below can name the
        // module it belonged to. The block ends the lock before any report is made.
        if (const TokenCell* cell = rule.takesToken ? FindToken(token) : nullptr) {
            owner = cell->owner;
            revoked = cell->revoked;
        }
    }
    // The token's owner goes before the active module: on a foreign thread, the token tells better
    // who is calling than the host's current call does.
    ModuleInstance* caller = owner != nullptr ? owner : activeModule;

    const std::thread::id expected = caller != nullptr ? caller->loadThread : hostThread;
    // Checked before the window and the token, because the stack of calls describes what the
    // host's thread is doing and says little about a call from another thread.
    if (std::this_thread::get_id() != expected) {
        Broke(rule, kThreadRule,
              (caller != nullptr ? caller->Describe() : std::string("a module")) +
                  " called it on another thread; refused");
        return nullptr;
    }
    if (activeModule == nullptr) {
        // On the host's thread module code runs only inside a host call (a scope), and a call after
        // the run is caught before the validator: no module gets here.
        std::fprintf(stderr, "host: internal error: %s called with no host call running\n",
                     RuleName(rule).c_str());
        std::abort();
    }

    if (!rule.takesToken) {
        // Without a token, the module being called is taken as the caller, and only its window is
        // left to check.
        if (!WindowOpen(rule.window, activeModule->state, activeModule->InnermostCall())) {
            Broke(rule, WindowRule(rule),
                  activeModule->Describe() + " called it (" + Situation(*activeModule) + "); refused");
            return nullptr;
        }
        return activeModule;
    }

    if (owner == nullptr) {
        // Without a valid token the module being called is the caller; say first what it broke.
        if (!WindowOpen(rule.window, activeModule->state, activeModule->InnermostCall())) {
            Broke(rule, WindowRule(rule),
                  activeModule->Describe() + " called it (" + Situation(*activeModule) +
                      ") before the host lent it a token; refused");
        } else {
            Broke(rule, kTokenRule,
                  activeModule->Describe() + " passed token " + TokenText(token) +
                      " that this host did not issue; refused");
        }
        return nullptr;
    }
    // Tested before the owner comparison, so a revoked token of another module is reported as
    // given back, not as belonging to the wrong module.
    if (revoked) {
        Broke(rule, kTokenRule,
              "the token of " + owner->Describe() + " (" + Situation(*owner) +
                  ") after it was given back; refused");
        return nullptr;
    }
    // A valid token is not enough: if the host is calling module A and the token of module B
    // arrives, the call is refused.
    if (owner != activeModule) {
        Broke(rule, kTokenRule,
              "the token of " + owner->Describe() + " while the host was calling " +
                  activeModule->Describe() + "; refused");
        return nullptr;
    }
    // A token is issued as InstallHandlers is called and revoked once ReleaseData returns, and the
    // host calls no module in between but inside that window: a valid token of the module being
    // called is inside its window.
    return owner;
}

} // namespace Host

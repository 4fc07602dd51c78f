#include "Validator.hpp"

#include "HostText.hpp"

namespace Host {

namespace {

std::string SlotText(Service service) {
    const ServiceSlot& slot = SlotOf(service);
    return std::string(slot.name) + " (slot " + std::to_string(slot.offset) + ")";
}

std::string Situation(const ModuleInstance& module) {
    std::string text = "state: " + std::string(StateName(module.state));
    if (!module.calls.empty())
        text += ", during " + std::string(CallName(module.calls.back()));
    return text;
}

} // namespace

Validator::Validator(std::thread::id hostThread, Printer printer)
    : hostThread(hostThread), printer(std::move(printer)) {}

void Validator::Fail(const std::string& message) {
    std::lock_guard guard(lock);
    failures.push_back(message);
    printer("FAIL: " + message);
}

std::vector<std::string> Validator::Failures() const {
    std::lock_guard guard(lock);
    return failures;
}

void* Validator::IssueToken(ModuleInstance& module) {
    std::lock_guard guard(lock);
    TokenCell& cell = tokens.emplace_back();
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
    module.calls.push_back(call);
    validator.active.push_back(&module);
}

Validator::CallScope::~CallScope() {
    std::lock_guard guard(validator.lock);
    module.calls.pop_back();
    validator.active.pop_back();
}

ModuleInstance* Validator::ActiveModule() const {
    std::lock_guard guard(lock);
    return active.empty() ? nullptr : active.back();
}

bool Validator::StateAllows(Service service, const ModuleInstance& module, std::string& rule) {
    // The callbacks count only once the table is installed: the early calls of --early-callbacks
    // open no window for services. A module releasing its data may use the host until ReleaseData
    // returns.
    if (service == Service::AddMenuFromResource) {
        rule = "allowed only inside RegisterMenus";
        return module.InCall(HostCall::RegisterMenus) && module.state == LifecycleState::Described;
    }
    rule = "allowed from InstallHandlers until ReleaseData";
    return (module.InCall(HostCall::InstallHandlers) && module.state == LifecycleState::MenusRegistered) ||
           module.state == LifecycleState::Initialised;
}

ModuleInstance* Validator::Admit(Service service, const void* token) {
    const bool takesToken = service != Service::AddMenuFromResource;
    ModuleInstance* activeModule = ActiveModule();
    ModuleInstance* owner = nullptr;
    bool revoked = false;
    {
        std::lock_guard guard(lock);
        if (const TokenCell* cell = takesToken ? FindToken(token) : nullptr) {
            owner = cell->owner;
            revoked = cell->revoked;
        }
    }
    ModuleInstance* caller = owner != nullptr ? owner : activeModule;

    const std::thread::id expected = caller != nullptr ? caller->loadThread : hostThread;
    if (std::this_thread::get_id() != expected) {
        Fail(SlotText(service) + " called on another thread than the one that loaded " +
             (caller != nullptr ? caller->Describe() : std::string("the modules")) + "; refused");
        return nullptr;
    }
    if (activeModule == nullptr) {
        Fail(SlotText(service) + " called while the host was not calling any module" +
             (caller != nullptr ? " (token of " + caller->Describe() + ")" : std::string()) + "; refused");
        return nullptr;
    }

    std::string rule;
    if (!takesToken) {
        if (!StateAllows(service, *activeModule, rule)) {
            Fail(SlotText(service) + " called by " + activeModule->Describe() + " (" +
                 Situation(*activeModule) + "); " + rule + "; refused");
            return nullptr;
        }
        return activeModule;
    }

    if (owner == nullptr) {
        // Without a valid token the module being called is the caller; say first what it broke.
        if (!StateAllows(service, *activeModule, rule)) {
            Fail(SlotText(service) + " called by " + activeModule->Describe() + " (" +
                 Situation(*activeModule) + ") before the host issued its token; " + rule + "; refused");
        } else {
            Fail(SlotText(service) + " called by " + activeModule->Describe() + " with token " +
                 TokenText(token) + " that this host did not issue; refused");
        }
        return nullptr;
    }
    if (revoked) {
        Fail(SlotText(service) + " called with the token of " + owner->Describe() + " (" + Situation(*owner) +
             ") after it was given back; refused");
        return nullptr;
    }
    if (owner != activeModule) {
        Fail(SlotText(service) + " called with the token of " + owner->Describe() +
             " while the host was calling " + activeModule->Describe() + "; refused");
        return nullptr;
    }
    if (!StateAllows(service, *owner, rule)) {
        Fail(SlotText(service) + " called by " + owner->Describe() + " (" + Situation(*owner) + "); " + rule +
             "; refused");
        return nullptr;
    }
    return owner;
}

} // namespace Host

// The menu commands: the host's side of the menu command handlers a module installed. Finds the
// module and item a command names and calls its handler.
#include "AddOnHost.hpp"

#include "HostText.hpp"
#include "MenuText.hpp"

#include <algorithm>
#include <system_error>

namespace Host {

// Stops at the first file that cannot be deleted; those before it stay deleted. False means
// abortReason is set.
bool AddOnHost::DeleteBeforeCommands() {
    for (const std::filesystem::path& file : options.deleteBeforeCommands) {
        std::error_code status;
        // remove returns false both for an error and for a file that is not there. Only an error
        // sets status, which is how the message tells the two apart.
        if (!std::filesystem::remove(file, status)) {
            abortReason = "--delete-before-commands: cannot delete " + QuotePath(file) + ": " +
                          (status ? status.message() : std::string("there is no such file"));
            return false;
        }
        Say("deleted " + QuotePath(file) + " before the commands");
    }
    return true;
}

// Takes "32500:1" or an item's text. False means the command could not be delivered and
// abortReason says why; a wrong answer from the handler goes to the validator and still returns
// true.
bool AddOnHost::RunCommand(const std::string& command) {
    ModuleInstance* target = nullptr;
    Int16 menuId = 0;
    Int32 item = 0;
    std::string label;
    // The module named on the command line is searched first.
    std::vector<ModuleInstance*> order;
    if (mainModule != nullptr)
        order.push_back(mainModule);
    for (const auto& module : modules) {
        if (module.get() != mainModule)
            order.push_back(module.get());
    }
    if (const auto number = ParseMenuItemNumber(command)) {
        // By number, the first initialised module with a handler for the menu wins, so the main
        // module is preferred when two modules use the same menu id.
        for (ModuleInstance* module : order) {
            if (module->state == LifecycleState::Initialised &&
                module->menuHandlers.count(number->menuId) != 0) {
                target = module;
                break;
            }
        }
        menuId = number->menuId;
        item = number->item;
        if (target == nullptr) {
            abortReason = "command " + Quote(command) + ": no module installed a handler for menu " +
                          std::to_string(menuId);
            return false;
        }
        // A user chooses only from menus that exist: a handler for a menu the module never
        // registered gets no commands.
        const auto menu =
            std::find_if(target->menus.begin(), target->menus.end(),
                         [&](const RegisteredMenu& registered) { return registered.menuId == menuId; });
        if (menu == target->menus.end()) {
            abortReason = "command " + Quote(command) + ": " + target->Describe() + " registered no menu " +
                          std::to_string(menuId) + ", so none of its items can be chosen";
            return false;
        }
        // An item number outside the menu is not refused: for a menu of two items, "32500:9"
        // leaves the label empty, and the handler is still called with 9.
        if (item >= 1 && static_cast<USize>(item) <= menu->items.size())
            label = menu->items[static_cast<USize>(item) - 1].label;
    } else {
        // Both sides go through CommandMatchText, so "Open" finds an item stored as "Open...^ES".
        const std::string wanted = CommandMatchText(command);
        std::string known;
        for (ModuleInstance* module : order) {
            for (const RegisteredMenu& menu : module->menus) {
                for (USize index = 0; index < menu.items.size(); ++index) {
                    known += (known.empty() ? "" : ", ") + Quote(menu.items[index].label);
                    // The first match is kept, but the loops run to the end because known must
                    // list every item for the message below.
                    if (target == nullptr && CommandMatchText(menu.items[index].text) == wanted) {
                        target = module;
                        menuId = menu.menuId;
                        // Items are numbered from 1, as in the "menu:item" form.
                        item = static_cast<Int32>(index + 1);
                        label = menu.items[index].label;
                    }
                }
            }
        }
        if (target == nullptr) {
            abortReason = "command " + Quote(command) + " is no menu item of the modules (" +
                          (known.empty() ? std::string("they registered none") : "items: " + known) + ")";
            return false;
        }
    }
    // Needed for the search by text, which looks at registered menus only and may have found a
    // module that is not initialised or has no handler for that menu.
    const auto handler = target->menuHandlers.find(menuId);
    if (target->state != LifecycleState::Initialised || handler == target->menuHandlers.end()) {
        abortReason = "command " + Quote(command) + ": " + target->Describe() +
                      " installed no handler for menu " + std::to_string(menuId);
        return false;
    }
    const std::string name = std::to_string(menuId) + ":" + std::to_string(item) +
                             (label.empty() ? std::string(" (not an item of the menu)") : " " + Quote(label));
    Say("command " + name + " to " + target->Describe());
    MenuCommandParams params{};
    params.menuId = menuId;
    params.itemIndex = item;
    GSErrCode result = 0;
    {
        // The scope covers the handler alone: it ends before the answer is printed and checked,
        // and before the SAF add-on is asked, which opens a scope of its own.
        Validator::CallScope scope(validator, *target, HostCall::MenuCommand);
        result = handler->second(&params);
    }
    Say("command " + name + " -> " + ErrorCodeText(result));
    CheckEntryAnswer(*target, ModuleEntry::MenuCommandHandler, HostCall::MenuCommand, result,
                     " to command " + name);
    // A SAF sequence (acquire, use, release) lives inside one operation: nothing of it outlives the
    // command.
    if (safAddOn != nullptr && target != safAddOn) {
        // Asked after each command to another module, so a handle left over is blamed on the
        // command that just ran. No answer means no comparison; AskSafAddOnForHandles has then
        // reported what there was to report.
        if (const auto counts = AskSafAddOnForHandles(*safAddOn); counts && counts->stillAcquired != 0)
            validator.Fail(
                target->Describe() + ": command " + name +
                ": every SAF handle is released before the command returns: " + safAddOn->Describe() +
                " reports " + std::to_string(counts->stillAcquired) + " handle(s) still acquired");
    }
    return true;
}

} // namespace Host

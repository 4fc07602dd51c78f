/*
 * Keeps the chosen translator name in the project by way of an add-on object found under a fixed
 * name. Saving writes the string through a memory channel into a handle for the host, and loading
 * reads it back through the matching input channel, so the two channel types must change together.
 * A lookup that succeeds with a null id means that there is no object yet.
 */
#include "StoredTranslatorName.hpp"

#include "AddOnMain.hpp"
#include "HostServices.hpp"

#include "GS/Channels.hpp"
#include "GS/Guid.hpp"
#include "GS/MemoryManager.hpp"

std::optional<GS::UniString> LoadTranslatorName() {
    GS::Guid objectId;
    if (HostServices::GetAddOnObjectGuid(&ModuleState::translatorObjectName, &objectId) != 0)
        return std::nullopt;
    if (objectId.IsNull())
        return std::nullopt;

    GS::UniString objectName;
    GSHandle content = nullptr;
    if (HostServices::GetAddOnObjectContent(&objectId, &objectName, &content) != 0 || content == nullptr)
        return std::nullopt;

    // The handle is ours now; it is freed whether or not its content reads back as a name.
    GS::UniString name;
    GSErrCode readResult = 0;
    {
        // The channel works on the handle's memory, so its block ends before the handle is freed.
        GS::MemoryIChannel32 channel(*content, static_cast<UInt32>(BMGetHandleSize(content)),
                                     GS::OriginalOwnership, nullptr, 0, GS::Growable);
        readResult = channel.Read(name);
    }
    BMKillHandle(&content);
    if (readResult != 0)
        return std::nullopt;
    return name;
}

void SaveTranslatorName(const GS::UniString& name) {
    GS::Guid objectId;
    // A failed lookup ends here, so that an object is created only when the host has answered that
    // there is none.
    if (HostServices::GetAddOnObjectGuid(&ModuleState::translatorObjectName, &objectId) != 0)
        return;

    GS::MemoryOChannel32 channel(nullptr, 0, GS::Growable);
    if (channel.Write(name) != 0)
        return;
    GSHandle content = nullptr;
    if (BMPtrToHandle(channel.GetDestination(GS::OriginalOwnership), &content,
                      static_cast<GSSize>(channel.GetDataSize())) != 0)
        return;

    // The host copies the bytes; its answer is not examined.
    if (objectId.IsNull())
        HostServices::CreateAddOnObject(&ModuleState::translatorObjectName, &content, &objectId);
    else
        HostServices::ModifyAddOnObject(&objectId, &ModuleState::translatorObjectName, &content);
    BMKillHandle(&content);
}

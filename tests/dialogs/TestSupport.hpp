// Helpers of the dialog manager's tests: stored layouts built byte by byte, layouts served without
// resources, and drivers and transcripts that go away with the test.
#pragma once

#include "DG/DialogDriver.hpp"
#include "DG/DialogLayout.hpp"
#include "DialogDrivers/DialogDrivers.hpp"

#include <map>
#include <string>
#include <vector>

// A GSDG resource in its stored form, built item by item.
class LayoutBytes {
public:
    LayoutBytes(UInt16 width, UInt16 height, const std::string& title);

    LayoutBytes& Button(Int16 x, Int16 y, UInt16 width, UInt16 height, const std::string& text);
    LayoutBytes& CheckBox(Int16 x, Int16 y, UInt16 width, UInt16 height, const std::string& text);
    LayoutBytes& PopUp(Int16 x, Int16 y, UInt16 width, UInt16 listHeight, UInt16 height);
    LayoutBytes& Text(Int16 x, Int16 y, UInt16 width, UInt16 height, const std::string& text);
    LayoutBytes& Separator(Int16 x, Int16 y, UInt16 width, UInt16 height);
    LayoutBytes& Icon(Int16 x, Int16 y, UInt16 width, UInt16 height, UInt16 iconId);

    // The resource data, its byte count first.
    std::vector<UInt8> Bytes() const;

private:
    void ItemHead(DG::ItemKind kind, UInt16 attributes, Int16 x, Int16 y, UInt16 width);

    std::vector<UInt8> head;
    std::vector<UInt8> body;
    UInt16 count = 0;
};

// A DLGH resource in its stored form.
std::vector<UInt8> HelpBytes(const std::string& dialogAnchor, const std::vector<std::string>& itemAnchors);

void PutWord(std::vector<UInt8>& data, UInt16 value);
void PutText(std::vector<UInt8>& data, const std::string& text);
// Replaces the leading byte count with the size of what follows.
void FixByteCount(std::vector<UInt8>& data);

// The export settings dialog of the add-on, as its resources store it.
std::vector<UInt8> ExportSettingsLayout();
// The information dialog: OK button, icon, two texts, and the don't-show-again check box last.
std::vector<UInt8> InformationLayout();

// The one resource module that holds icons (all of them) for ScopedLayouts.
constexpr GSResModule kIconModule = 1;

// Dialogs read their layouts from here while it lives (resource module ignored), and their icons
// from kIconModule.
class ScopedLayouts {
public:
    explicit ScopedLayouts(std::map<Int16, std::vector<UInt8>> layouts,
                           std::map<Int16, std::vector<UInt8>> helps = {});
    ~ScopedLayouts();
    ScopedLayouts(const ScopedLayouts&) = delete;
    ScopedLayouts& operator=(const ScopedLayouts&) = delete;

private:
    std::map<Int16, std::vector<UInt8>> layouts;
    std::map<Int16, std::vector<UInt8>> helps;
};

// The process's driver while it lives; the default driver afterwards.
class ScopedDriver {
public:
    explicit ScopedDriver(std::unique_ptr<DG::DialogDriver> driver);
    ~ScopedDriver();
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;
    DG::DialogDriver& operator*() const { return DG::GetDialogDriver(); }
    DG::DialogDriver* operator->() const { return &DG::GetDialogDriver(); }
};

// Collects the transcript while it lives.
class TranscriptCapture {
public:
    TranscriptCapture();
    ~TranscriptCapture();
    TranscriptCapture(const TranscriptCapture&) = delete;
    TranscriptCapture& operator=(const TranscriptCapture&) = delete;

    std::vector<std::string> lines;
    std::string Text() const; // lines joined with '\n'
};

// The scripted driver for `text`; fails the test when the text does not parse.
std::unique_ptr<DG::DialogDriver> Script(const std::string& text);

constexpr Int16 kExportDialog = 7001;
constexpr Int16 kInformationDialog = 7000;

// The two serial sections of the communications configuration dialog: the camera's own serial
// port (its "TTY" setting) and the PC's detected serial ports (machine-wide values per port).
#include <string>
#include <string_view>
#include <vector>

#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "platform/com/textarray.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/regdword.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/dlgcommsetup.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

// The list items as the table holds them (views of the rules' lists, which live as long as the
// program).
std::vector<std::string_view> views(const std::vector<std::string>& items) {
    return {items.begin(), items.end()};
}

ControlRow serialList(std::string_view name, const std::vector<std::string>& items, nvforms::TwipsRect rect,
                      std::string_view frame) {
    // A drop-down list takes no typed text, so the handlers and the save code can work from the
    // selected index alone. The items are views, so the vector passed in has to outlive the spec;
    // the shared item lists do.
    return {.name = name, .kind = "ComboBox", .rect = rect, .container = frame,
            .style = nvforms::vbComboDropdownList, .items = views(items)};
}

std::vector<std::string> detectedPorts(IDvCoordinator* coord) {
    // A failed call gives the same result as a machine without ports: an empty list, no box.
    SAFEARRAY* ports = nullptr;
    if (FAILED(coord->get_DetectedSerialPorts(&ports))) return {};
    return nvcom::takeStrings(ports);
}

PortRecord readPort(const std::string& port) {
    // The defaults of a fresh PortRecord are passed as fallbacks, so a port with nothing stored
    // shows 115200 baud, parity 0, 8 data bits, stop bits 0 and flow 0. The changed mark stays
    // false: reading a port does not make savePorts write it.
    const std::string key = SerialPortKey(port);
    const PortRecord defaults;
    PortRecord r;
    r.BaudRate = GetMachineSetting("BaudRate", defaults.BaudRate, key);
    r.Parity = GetMachineSetting("Parity", defaults.Parity, key);
    r.ByteSize = GetMachineSetting("ByteSize", defaults.ByteSize, key);
    r.StopBits = GetMachineSetting("StopBits", defaults.StopBits, key);
    r.FlowControl = GetMachineSetting("FlowControl", defaults.FlowControl, key);
    return r;
}

}  // namespace

void AddCommSerialRows(nvforms::FormSpec& spec) {
    auto& r = spec.rows;
    r.push_back({.name = "frameCamSerial", .kind = "Frame", .captionId = IDS_COMM_FRAME_CAM_SERIAL,
                 .rect = {4560, 120, 4380, 2190}});
    // Labels and lists are paired by position, in the order of the "TTY" parameters; an entry
    // moved in one table must move in the other.
    const std::pair<std::string_view, int> camLabels[] = {
        {"lblBaudRate", IDS_COMM_CAM_BAUD}, {"lblParity", IDS_COMM_CAM_PARITY},
        {"lblDataBits", IDS_COMM_CAM_DATA_BITS}, {"lblStopBits", IDS_COMM_CAM_STOP_BITS},
        {"lblFlowControl", IDS_COMM_CAM_FLOW}};
    const std::pair<std::string_view, const std::vector<std::string>*> camLists[] = {
        {"cmbBaudRateCAM", &BaudRateItems()}, {"cmbParityCAM", &ParityItems()},
        {"cmbDataBitsCAM", &DataBitsItems()}, {"cmbStopBitsCAM", &StopBitsItems()}, {"cmbFlowCAM", &FlowItems()}};
    for (int i = 0; i < 5; ++i) {
        // Rows are 360 twips apart: the last one (i = 4) starts at 1740 and its list ends at 2055,
        // inside the frame's height of 2190. The label sits 30 lower to line up with the text in
        // the list.
        const int top = 300 + i * 360;
        r.push_back({.name = camLabels[i].first, .kind = "Label", .captionId = camLabels[i].second,
                     .rect = {120, top + 30, 1455, 255}, .container = "frameCamSerial"});
        r.push_back(serialList(camLists[i].first, *camLists[i].second, {1680, top, 2535, 315}, "frameCamSerial"));
    }
    r.push_back({.name = "framePCSerial", .kind = "Frame", .captionId = IDS_COMM_FRAME_PC_SERIAL,
                 .rect = {4560, 2400, 4380, 2895}});
    r.push_back({.name = "listPorts", .kind = "ListBox", .rect = {120, 300, 1335, 2430}, .container = "framePCSerial"});
    const std::pair<std::string_view, int> pcLabels[] = {
        {"lblPCBaudRate", IDS_COMM_PC_BAUD}, {"lblPCParity", IDS_COMM_PC_PARITY},
        {"lbPCDataBits", IDS_COMM_PC_DATA_BITS}, {"lblPCStopBits", IDS_COMM_PC_STOP_BITS},
        {"lblPCFlowControl", IDS_COMM_PC_FLOW}};
    const std::pair<std::string_view, const std::vector<std::string>*> pcLists[] = {
        {"cmbBaudRate", &BaudRateItems()}, {"cmbParity", &ParityItems()}, {"cmbDataBits", &DataBitsItems()},
        {"cmbStopBits", &StopBitsItems()}, {"cmbFlow", &FlowItems()}};
    for (int i = 0; i < 5; ++i) {
        // The wider pitch of 480 puts the last row at 2220 and the end of its list at 2535, inside
        // the frame's 2895.
        const int top = 300 + i * 480;
        r.push_back({.name = pcLabels[i].first, .kind = "Label", .captionId = pcLabels[i].second,
                     .rect = {1560, top + 30, 1155, 255}, .container = "framePCSerial"});
        r.push_back(serialList(pcLists[i].first, *pcLists[i].second, {2760, top, 1500, 315}, "framePCSerial"));
    }
}

// The camera's "TTY" into the five lists; the parity rule runs when parity is selected, then the
// camera's own data bits are shown.
void dlgCommSetup::fillCameraSerial() {
    const SerialLists lists = CameraSerialLists(MirrorParams(m_app.get(), "TTY"));
    cmbBaudRateCAM->setListIndex(lists.baud);
    cmbParityCAM->setListIndex(lists.parity);
    // This has to follow the parity line, because cmbParityCAM_Click overwrites the data bits. For
    // a camera set to parity None with 7 bits, the reaction selects "8" and this line puts "7"
    // back; in the other order the list would show 8.
    cmbDataBitsCAM->setListIndex(lists.dataBits);
    cmbStopBitsCAM->setListIndex(lists.stopBits);
    cmbFlowCAM->setListIndex(lists.flow);
}

void dlgCommSetup::cmbParityCAM_Click() {
    // A cleared selection (-1) has no matching data bits, so that list is left as it is.
    if (cmbParityCAM->ListIndex() >= 0) cmbDataBitsCAM->setListIndex(DataBitsForParity(cmbParityCAM->ListIndex()));
}

// The detected ports, each with its record; the camera's own port is the only one offered. An
// empty name is neither listed nor given a record, so entries and records stay in step.
void dlgCommSetup::fillPcPorts() {
    // Records are matched to list entries by position only, so both are rebuilt together, in one
    // loop.
    m_portSettings.clear();
    IDvCoordinator* coord = coordinator();
    // Without a coordinator the count stays 0 and no port is read.
    LONG count = 0;
    if (coord) coord->get_DetectedSerialPortCount(&count);
    if (count >= 1) {
        const std::vector<std::string> names = detectedPorts(coord);
        listPorts->Clear();
        // Stays empty when there is no connection or its name cannot be read; no entry is then
        // preselected by name and the list stays open to choice.
        std::string linkName;
        if (m_conn) {
            nvcom::Bstr name;
            if (SUCCEEDED(m_conn->get_Name(name.put()))) linkName = name.str();
        }
        for (const std::string& name : names) {
            if (name.empty()) continue;
            listPorts->AddItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
            // The record goes in before the entry is selected: selecting runs listPorts_Click, and
            // showPort ignores an entry that has no record yet.
            m_portSettings.push_back(readPort(name));
            if (!linkName.empty() && linkName == name) {
                listPorts->setListIndex(listPorts->ListCount() - 1);
                listPorts->setEnabled(false);
            }
        }
    }
    // Falls back to the first port when none matched the camera's link, so that the five lists
    // show a record.
    if (listPorts->ListCount() > 0 && listPorts->ListIndex() < 0) listPorts->setListIndex(0);
    if (listPorts->ListCount() == 0) {
        listPorts->setEnabled(false);
        // With no port there is no record an edit could go to, so the parameter lists are shut as
        // well.
        for (nvforms::ComboBox* list : {cmbBaudRate, cmbParity, cmbDataBits, cmbStopBits, cmbFlow})
            list->setEnabled(false);
    }
}

void dlgCommSetup::listPorts_Click() { showPort(listPorts->ListIndex()); }

// Shows a port's record in the five lists; showing stores nothing, so only an edit marks it.
void dlgCommSetup::showPort(int entry) {
    if (entry < 0 || entry >= static_cast<int>(m_portSettings.size())) return;
    const SerialLists lists = PortLists(m_portSettings[static_cast<size_t>(entry)]);
    // Filling the lists runs their Click handlers; the flag makes storePortEdit drop those calls,
    // so that a record is not altered by being shown.
    m_showingPort = true;
    if (lists.baud >= 0) cmbBaudRate->setListIndex(lists.baud);
    cmbParity->setListIndex(lists.parity);
    // Set after parity, because cmbParity_Click applies the parity rule to the data bits even
    // while a port is being shown.
    cmbDataBits->setListIndex(lists.dataBits);
    cmbStopBits->setListIndex(lists.stopBits);
    cmbFlow->setListIndex(lists.flow);
    m_showingPort = false;
}

void dlgCommSetup::storePortEdit(PortField field, int index) {
    const int entry = listPorts->ListIndex();
    // Edits go to the record of the selected entry; with no selection, or an entry beyond the
    // records, there is nothing to store into.
    if (m_showingPort || entry < 0 || entry >= static_cast<int>(m_portSettings.size())) return;
    StorePortEdit(m_portSettings[static_cast<size_t>(entry)], field, index);
}

void dlgCommSetup::cmbBaudRate_Click() { storePortEdit(PortField::BaudRate, cmbBaudRate->ListIndex()); }
void dlgCommSetup::cmbParity_Click() {
    // The data bits are moved first, and their own Click handler stores them, so one parity choice
    // can change two values of the record. Choosing None, for example, selects "8" and stores
    // ByteSize, then Parity is stored below.
    if (cmbParity->ListIndex() >= 0) cmbDataBits->setListIndex(DataBitsForParity(cmbParity->ListIndex()));
    storePortEdit(PortField::Parity, cmbParity->ListIndex());
}
void dlgCommSetup::cmbDataBits_Click() { storePortEdit(PortField::ByteSize, cmbDataBits->ListIndex()); }
void dlgCommSetup::cmbStopBits_Click() { storePortEdit(PortField::StopBits, cmbStopBits->ListIndex()); }
void dlgCommSetup::cmbFlow_Click() { storePortEdit(PortField::FlowControl, cmbFlow->ListIndex()); }

// Every edited port's five values, in order; a value that cannot be written is told and the next
// one is tried.
void dlgCommSetup::savePorts() {
    // The index serves both the list and the records, so the loop stops at the shorter of the two.
    for (int i = 0; i < listPorts->ListCount() && i < static_cast<int>(m_portSettings.size()); ++i) {
        const PortRecord& record = m_portSettings[static_cast<size_t>(i)];
        if (!record.changed) continue;
        // The name is taken back from the list as Latin-1, the encoding fillPcPorts used to add
        // it, so the key is the one readPort read from.
        const std::string key = SerialPortKey(listPorts->List(i).toLatin1().toStdString());
        const std::vector<std::string> texts = PortValueTexts(record);
        for (size_t v = 0; v < texts.size(); ++v) {
            // The try block is inside the loop, so a failure costs one value and not the rest of
            // the port or the ports after it.
            try {
                SaveMachineSetting(PortValueNames()[v], texts[v], key);
            } catch (const nvforms::RuntimeError& e) {
                nvforms::MsgBox("Error writing new PC baud rate to registry! " + std::to_string(e.number()) + " : " +
                                    e.description(),
                                nvforms::vbCritical, std::string("Registry Error"));
            }
        }
    }
}

}  // namespace zelkova

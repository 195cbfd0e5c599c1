/*
 * Carries a printer's capabilities between the spooler entry, the option list and the local
 * members. The constructor turns an entry straight into options and leaves paperSizeIds and, bar
 * one case, the four flags unset, so ParsePrinterOptions has to run before anything relies on
 * them. BuildPrinterOptions goes the other way and discards the list it finds. The Add helpers
 * only append, so the order of calls fixes the option order and emptying the list is the caller's
 * job.
 */
#include "common/records/printerrecords.h"

namespace {

// The option texts of the paper sizes the service knows; empty for others.
const wchar_t* PaperName(int paperId) {
    switch (paperId) {
        case 8:
            return L"A3";
        case 9:
            return L"A4";
        case 11:
            return L"A5";
        default:
            return L"";
    }
}

// Has to accept the same ids as PaperName: an id let through without a name there would become an
// option with empty texts. A further size also needs its text in ParsePrinterOptions, or it is
// lost on the way back.
bool IsKnownPaper(int paperId) {
    return paperId == 8 || paperId == 9 || paperId == 11;
}

}  // namespace

Printer_Option::Printer_Option(const SOUI::SStringW& key, const SOUI::SStringW& name,
                               const SOUI::SStringW& value)
    : Printer_Option() {
    optionKey = key;
    optionName = name;
    optionValue = value;
}

void Printer_Option::SetProperties() {
    AddProperty("optionKey", JSON_FIELD_SSTRING, &optionKey);
    AddProperty("optionName", JSON_FIELD_SSTRING, &optionName);
    AddProperty("optionValue", JSON_FIELD_SSTRING, &optionValue);
}

void PrintLeaflet::SetProperties() {
    AddProperty("id", JSON_FIELD_INT64, &id);
    AddProperty("updateTime", JSON_FIELD_SSTRING, &updateTime);
    AddProperty("position", JSON_FIELD_SSTRING, &position);
    AddProperty("leafletUrl", JSON_FIELD_SSTRING, &leafletUrl);
    AddProperty("leafletMd5", JSON_FIELD_SSTRING, &leafletMd5);
}

void _HostPrinterInfo::SetProperties() {
    AddProperty("equipmentName", JSON_FIELD_SSTRING, &equipmentName);
    AddProperty("computerNo", JSON_FIELD_SSTRING, &computerNo);
    AddProperty("equipmentSn", JSON_FIELD_SSTRING, &equipmentSn);
    AddProperty("equipmentAlias", JSON_FIELD_SSTRING, &equipmentAlias);
    AddProperty("equipmentIp", JSON_FIELD_SSTRING, &equipmentIp);
    AddProperty("equipmentModel", JSON_FIELD_SSTRING, &equipmentModel);
    AddProperty("equipmentStatus", JSON_FIELD_SSTRING, &equipmentStatus);
    AddProperty("defaultFlag", JSON_FIELD_SSTRING, &defaultFlag);
    AddProperty("qrStatus", JSON_FIELD_SSTRING, &qrStatus);
    AddProperty("qrCode", JSON_FIELD_SSTRING, &qrCode);
    AddProperty("userId", JSON_FIELD_INT64, &userId);
    AddProperty("id", JSON_FIELD_INT64, &id);
    AddProperty("companyId", JSON_FIELD_INT64, &companyId);
    AddProperty("equipmentFrom", JSON_FIELD_SSTRING, &equipmentFrom);
    AddProperty("useScope", JSON_FIELD_SSTRING, &useScope);
    AddProperty("shareStatus", JSON_FIELD_SSTRING, &shareStatus);
    AddProperty("shareEquipmentId", JSON_FIELD_INT64, &shareEquipmentId);
    AddProperty("shareNickName", JSON_FIELD_SSTRING, &shareNickName);
    // The list is the only form in which capabilities are mapped; paperSizeIds and the four flags
    // have no key. Changes made to those members reach the JSON only after BuildPrinterOptions.
    AddProperty("printEquipmentOptionsList", JSON_FIELD_ARRAY, &printEquipmentOptionsList);
    AddProperty("priceListId", JSON_FIELD_INT64, &priceListId);
    AddProperty("printLeaflet", JSON_FIELD_OBJECT, &printLeaflet);
    AddProperty("alarmStatus", JSON_FIELD_SSTRING, &alarmStatus);
}

_HostPrinterInfo::_HostPrinterInfo(const LocalPrinterEntry& entry, int64_t company,
                                   const SOUI::SStringW& deviceId)
    : _HostPrinterInfo() {
    equipmentName = entry.printerName;
    equipmentAlias = entry.printerName;
    equipmentSn = entry.printerId;
    // Without a default device mode there is no device name to take, and the model keeps its
    // initial value.
    if (entry.info2.hasDevMode) equipmentModel = SOUI::SStringW(entry.info2.dmDeviceName);
    equipmentIp.Empty();
    defaultFlag = L"no";
    // The parameters are named differently from the declaration on purpose of scope: a parameter
    // called computerNo or companyId would hide the member assigned here.
    computerNo = deviceId;
    companyId = company;

    const uint32_t status = entry.info2.Status;
    // Equality, not a bit test: 0x00000080 alone gives "offline", while 0x00000082 gives "online".
    if (status == LOCAL_PRINTER_STATUS_OFFLINE || status == LOCAL_PRINTER_STATUS_SERVER_OFFLINE) {
        equipmentStatus = L"offline";
    } else {
        equipmentStatus = L"online";
    }

    // Keeps the driver's order and drops sizes without a text: ids 9, 1, 8 give the options A4,
    // A3.
    for (int32_t paperId : entry.paperIds) {
        if (IsKnownPaper(paperId)) AddPaperSizeOption(paperId);
    }

    // A printer with neither capability gets no colour option here, only
    // the local black-and-white flag (BuildPrinterOptions then offers it).
    if (entry.supportColor) AddColorModeOption(1);
    if (!entry.supportColor && !entry.supportBlackWhite) supportBlackWhite = 1;
    // Looks at the entry's flag and not at the member set one line earlier; testing the member
    // would add the option that this case leaves out.
    if (entry.supportBlackWhite) AddColorModeOption(0);

    if (entry.supportDouble) AddDuplexOption(1);
    if (entry.supportSingle) AddDuplexOption(0);
}

void _HostPrinterInfo::AddPaperSizeOption(int paperId) {
    const wchar_t* name = PaperName(paperId);
    // One text serves as both name and value, and ParsePrinterOptions later matches the value
    // against it.
    printEquipmentOptionsList.push_back(Printer_Option(PRINTER_OPTION_PAPER_SIZE, name, name));
}

void _HostPrinterInfo::AddColorModeOption(int mode) {
    if (mode == 1) {
        // Only the value "1" is read back by ParsePrinterOptions; the name can change without
        // affecting the parsing, the value cannot.
        printEquipmentOptionsList.push_back(Printer_Option(PRINTER_OPTION_COLOR_MODE, L"彩色", L"1"));
    } else {
        printEquipmentOptionsList.push_back(Printer_Option(PRINTER_OPTION_COLOR_MODE, L"黑白", L"0"));
    }
}

void _HostPrinterInfo::AddDuplexOption(int duplex) {
    if (duplex == 1) {
        printEquipmentOptionsList.push_back(Printer_Option(PRINTER_OPTION_SIDES, L"双面", L"double"));
    } else {
        printEquipmentOptionsList.push_back(Printer_Option(PRINTER_OPTION_SIDES, L"单面", L"single"));
    }
}

void _HostPrinterInfo::ParsePrinterOptions() {
    // Only the paper list starts afresh: the four flags are only ever set.
    paperSizeIds.clear();

    // Options A4, A3, colour "1" and sides "double" give paperSizeIds 9, 8 with supportColor and
    // supportDouble set. List order is kept, and a size listed twice is stored twice.
    for (const Printer_Option& option : printEquipmentOptionsList) {
        const SOUI::SStringW& key = option.optionKey;
        const SOUI::SStringW& value = option.optionValue;
        if (key == PRINTER_OPTION_PAPER_SIZE) {
            if (value == L"A3") {
                paperSizeIds.push_back(8);
            } else if (value == L"A4") {
                paperSizeIds.push_back(9);
            } else if (value == L"A5") {
                paperSizeIds.push_back(11);
            }
        } else if (key == PRINTER_OPTION_COLOR_MODE) {
            if (value == L"0") {
                supportBlackWhite = 1;
            } else if (value == L"1") {
                supportColor = 1;
            }
        } else if (key == PRINTER_OPTION_SIDES) {
            if (value == L"double") {
                supportDouble = 1;
            } else if (value == L"single") {
                supportSingle = 1;
            }
        }
    }

    // Can be decided only after the whole list has been seen. A colour flag left from an earlier
    // call also counts and suppresses this default.
    if (!supportColor && !supportBlackWhite) supportBlackWhite = 1;
}

void _HostPrinterInfo::BuildPrinterOptions() {
    // The helpers append, so without this a second call would double every option. Options of
    // other kinds are not rebuilt and are lost here. On a record fresh from the entry constructor,
    // call ParsePrinterOptions first: otherwise the sizes and sides are dropped and only black and
    // white remains.
    printEquipmentOptionsList.clear();
    for (int32_t paperId : paperSizeIds) {
        if (IsKnownPaper(paperId)) AddPaperSizeOption(paperId);
    }
    // Has to come before the colour options are added, so that the default set here also appears
    // in the list, unlike in the entry constructor.
    if (!supportColor && !supportBlackWhite) supportBlackWhite = 1;
    if (supportColor) AddColorModeOption(1);
    if (supportBlackWhite) AddColorModeOption(0);
    if (supportDouble) AddDuplexOption(1);
    if (supportSingle) AddDuplexOption(0);
}

bool _HostPrinterInfo::IsAlarmEnabled() const {
    return alarmStatus.CompareNoCase(L"enabled") == 0;
}

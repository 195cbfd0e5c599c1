// Printer records: a printer of the signed-in account as the cloud service
// stores it (_HostPrinterInfo), one of its options (Printer_Option) and its
// leaflet (PrintLeaflet).
//
// A printer's capabilities exist twice: as the option list the service
// stores ("printEquipmentOptionsList") and as local members (paper ids and
// four flags) that the dialogs work with.  ParsePrinterOptions turns the
// options into the local members, BuildPrinterOptions the other way round.
// Both produce the option order paper sizes, colour, black and white,
// two-sided, one-sided.
#pragma once

#include <cstdint>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/localprinterentry.h"
#include "platform/soui/core/sstring.h"

// Option kinds and values as the service spells them.
inline constexpr const wchar_t* PRINTER_OPTION_PAPER_SIZE = L"paperSize";
inline constexpr const wchar_t* PRINTER_OPTION_COLOR_MODE = L"colorMode";
inline constexpr const wchar_t* PRINTER_OPTION_SIDES = L"singleDoubleSides";

// One option of a printer: its kind, the text shown and the value sent.
class Printer_Option : public CJsonObject {
public:
    ZARIX_RECORD(Printer_Option)
    Printer_Option(const SOUI::SStringW& key, const SOUI::SStringW& name, const SOUI::SStringW& value);

    void SetProperties() override;

    SOUI::SStringW optionKey;
    SOUI::SStringW optionName;
    SOUI::SStringW optionValue;
};

// The leaflet of a printer: a file printed with its jobs, named by its MD5.
class PrintLeaflet : public CJsonObject {
public:
    ZARIX_RECORD(PrintLeaflet)

    void SetProperties() override;

    int64_t id = 0;
    SOUI::SStringW updateTime;
    SOUI::SStringW position;  // placement code as the service gives it
    SOUI::SStringW leafletUrl;
    SOUI::SStringW leafletMd5;
};

class _HostPrinterInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostPrinterInfo)
    // A record for a printer installed on this computer, not yet in the
    // account: names and id from the entry, the model from its default
    // device mode, "online"/"offline" from its status word, default flag
    // "no", and the entry's capabilities as options.  computerNo is this
    // computer's device identifier; companyId the signed-in user's
    // enterprise (0 for a personal account).  A printer that reports neither
    // colour nor black and white gets no colour option, only
    // supportBlackWhite set.
    _HostPrinterInfo(const LocalPrinterEntry& entry, int64_t companyId, const SOUI::SStringW& computerNo);

    void SetProperties() override;

    // Append one option to printEquipmentOptionsList.  Paper ids 8, 9 and 11
    // give "A3", "A4", "A5" (any other id an option with empty texts); colour
    // mode 1 gives "彩色"/"1", anything else "黑白"/"0"; duplex 1 gives
    // "双面"/"double", anything else "单面"/"single".
    void AddPaperSizeOption(int paperId);
    void AddColorModeOption(int mode);
    void AddDuplexOption(int duplex);

    // Sets paperSizeIds (emptied first) and the four flags from the option
    // list.  The flags are only set, never cleared: a flag set before stays
    // set.  Unknown kinds and values are ignored (comparisons are exact); a
    // printer without any colour flag counts as black and white.
    void ParsePrinterOptions();
    // Rebuilds the option list from paperSizeIds (ids other than 8, 9, 11
    // skipped) and the four flags.  Sets supportBlackWhite when neither
    // colour flag is set.
    void BuildPrinterOptions();

    // Alarm notifications are on: alarmStatus is "enabled" in any case.
    bool IsAlarmEnabled() const;
    // The printer charges for prints (it has a price list).
    bool IsChargeable() const { return priceListId > 0; }

    SOUI::SStringW equipmentName;   // printer name on its computer
    SOUI::SStringW equipmentSn;     // printer identifier on its computer
    SOUI::SStringW equipmentModel;  // device name of the default device mode
    SOUI::SStringW equipmentAlias;  // name shown to users
    SOUI::SStringW computerNo;      // device id of the hosting computer
    SOUI::SStringW equipmentIp;
    SOUI::SStringW equipmentStatus;  // "online" or "offline"
    SOUI::SStringW defaultFlag;      // "yes" for the account's default printer
    int64_t id = 0;                  // cloud id
    int64_t companyId = 0;
    int64_t userId = 0;
    // Local capabilities (not part of the JSON).
    std::vector<int32_t> paperSizeIds;  // 8 A3, 9 A4, 11 A5
    int32_t supportBlackWhite = 0;
    int32_t supportColor = 0;
    int32_t supportDouble = 0;
    int32_t supportSingle = 0;
    SOUI::SStringW qrStatus;
    SOUI::SStringW useScope;
    SOUI::SStringW qrCode;
    // "0" the account's own printer, "1" shared by another user, "2" boxed.
    SOUI::SStringW equipmentFrom;
    // "1" shared, "2" the sharing user withdrew the share.
    SOUI::SStringW shareStatus;
    int64_t shareEquipmentId = 0;
    SOUI::SStringW shareNickName;
    int64_t priceListId = 0;  // above 0: the printer charges for prints
    PrintLeaflet printLeaflet;
    SOUI::SStringW alarmStatus;  // "enabled" or "disabled"; empty is off
    ArrayStruct<Printer_Option> printEquipmentOptionsList;
};

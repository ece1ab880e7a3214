#pragma once
// Installation-wide settings of the networked edition, kept in table zw_ini and loaded once
// at start-up (StationDb::LoadDBIni). Texts and flags as read; defaults are the values
// before the load.

#include <QString>

inline int CardUserFieldsOn = 0;         // [Cards] CardUserFields
inline bool HolidaySetOn = false;        // [Options] HolidaySet
inline bool SecondCardOn = false;        // [Cards] SecondCard
inline bool DeptFilterOn = false;        // [Options] AccessRights
inline bool AmendStaffNumberOn = false;  // [Cards] AmendStaffNumber
inline bool ServerAutoLoginOn = false;   // [Server] AutoLogin
inline bool PinHidden = false;           // [Cards] HidePIN
inline bool VisitorListOn = false;       // [Cards] VisitorList
inline bool MagicCardOn = false;         // [Cards] MagicCard
inline bool OV8KSMasterReaderOn = false; // [OV8KS] MasterReader
inline bool OV8KSAllowDelMTemplateOn = false;
inline bool ZKFPMasterReaderOn = false;  // [ZKFP] MasterReader
inline bool ZKFPAllowDelMTemplateOn = false;
inline bool SCAllowDupOn = false;        // [Cards] SCAllowDup
inline QString OEMCompany;               // [OEM] Company
inline QString OEMCompanyURL;            // [OEM] CompanyURL
inline bool UMZEnableOn = false;         // [UMZ] Enable (exactly "1")
inline bool MiniSvrOn = false;           // [MiniServer] Enable (exactly "1")
inline QString KedaComID = QStringLiteral("admin");
inline QString KedaComPW = QStringLiteral("vaspo374");
inline QString OEMCompanyURLLabel;       // [OEM] CompanyURLLabel as stored
inline QString CompanyURLMenuCaption;    // its first 20 characters (empty: the menu keeps its caption)
inline bool KamuNETFZOn = false;         // [LiftAccess] KamuNETFZ
inline bool LocalFZOn = false;           // [Options] LocalFloorZone
inline QString SMSPassCode;              // [SMS] PassCode
inline QString SMSGateway;               // [SMS] Gateway: the SMS gateway's scheme and host, set by the site
inline QString EMailURL1;                // [EMail] URL1, with a trailing "/"
inline int CardImportInterval = 0;       // [Cards] CardImportInterval (1 to 4 become 5)
inline QString PWRule;                   // [Password] Rule1
inline QString PWRuleDesc;               // [Password] Desc1

// The installation's settings in table zw_ini (the rows of user "-"), each declared once in
// StationDb.cpp with its group and entry, its value when the table has none, how its text is
// taken and the variable above that StationDb::LoadDBIni fills (none for the ones read where
// they are used). Read and written by StationDb::DbIniText, DbIniFlag and SetDbIni.
enum class DbIniKey {
    CardUserFields,         // [Cards] CardUserFields
    HolidaySet,             // [Options] HolidaySet
    SecondCard,             // [Cards] SecondCard
    DeptFilter,             // [Options] AccessRights
    AmendStaffNumber,       // [Cards] AmendStaffNumber
    ServerAutoLogin,        // [Server] AutoLogin
    HidePin,                // [Cards] HidePIN
    VisitorList,            // [Cards] VisitorList
    MagicCard,              // [Cards] MagicCard
    OV8KSMasterReader,      // [OV8KS] MasterReader
    OV8KSAllowDelMTemplate, // [OV8KS] AllowDelMTemplate
    ZKFPMasterReader,       // [ZKFP] MasterReader
    ZKFPAllowDelMTemplate,  // [ZKFP] AllowDelMTemplate
    SCAllowDup,             // [Cards] SCAllowDup
    Company,                // [OEM] Company
    CompanyURL,             // [OEM] CompanyURL
    UMZEnable,              // [UMZ] Enable
    MiniServerEnable,       // [MiniServer] Enable
    KedaComID,              // [KedaCom] ID
    KedaComPW,              // [KedaCom] PW
    CompanyURLLabel,        // [OEM] CompanyURLLabel
    KamuNETFZ,              // [LiftAccess] KamuNETFZ
    LocalFloorZone,         // [Options] LocalFloorZone
    SMSPassCode,            // [SMS] PassCode
    SMSGateway,             // [SMS] Gateway
    EMailURL1,              // [EMail] URL1
    CardImportInterval,     // [Cards] CardImportInterval
    PasswordRule,           // [Password] Rule1
    PasswordRuleDesc,       // [Password] Desc1
    // Read where they are used.
    ServerAddress,          // [Server] IPAddress: the server station's address
    AutoLoginUser,          // [Server] AutoLoginUser
    StationLinkKey,         // [Server] LinkKey: the installation's station link key
    MiniServerKey,          // [MiniServer] Key
    ApiID,                  // [ZEZUR] ID
    ApiPassword,            // [ZEZUR] PW
    UserField1,             // [Cards] UserField1 to UserField4: the extension fields' captions
    UserField2,
    UserField3,
    UserField4,
};
// The caption key of extension field n (0 to 3).
inline DbIniKey UserFieldKey(int n) { return static_cast<DbIniKey>(int(DbIniKey::UserField1) + n); }

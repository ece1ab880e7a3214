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

#pragma once
// Resource identifiers shared by the code and the resource script (zentrel.rc), whose reader
// takes the #define lines of this file. Each string id is noted with its text; the script holds
// the texts. Numbers:
//   strings 1-1251     the string table under the numbers the program has always used
//   strings 2000-2099  texts the program shows that had no number of their own
//   dialogs 129-236, menus 223-232, icons 128-238, bitmaps 188-246, commands 32774-32781
// Controls are numbered per dialog (the same number may mean another control elsewhere), so
// their names carry the dialog's name. IDOK and IDCANCEL are the toolkit's; the resource reader
// knows them and IDC_STATIC (-1) without a definition here.

// Signal and link quality words.
#define IDS_SIGNAL_GOOD 50    // "Good"
#define IDS_SIGNAL_NORMAL 51  // "Normal"
#define IDS_SIGNAL_WEAK 52    // "Weak"

// Noise words.
#define IDS_NOISE_STRONG 290  // "Strong"
#define IDS_NOISE_NORMAL 291  // "Normal"
#define IDS_NOISE_LOW 292     // "Low"

// Authentication modes as the profile list shows them.
#define IDS_AUTH_WPA 116       // "WPA"
#define IDS_AUTH_WPA_PSK 117   // "WPA-PSK"
#define IDS_AUTH_WPA_NONE 118  // "WPA-NONE"
#define IDS_AUTH_OPEN 146      // "Open"
#define IDS_AUTH_SHARED 147    // "Shared"
#define IDS_AUTH_AUTO 179      // " " (a single blank)
#define IDS_AUTH_LEAP 308      // "LEAP"
#define IDS_AUTH_WPA2 325      // "WPA2"
#define IDS_AUTH_WPA2_PSK 326  // "WPA2-PSK"

// Encryption.
#define IDS_ENCRYPT_TKIP 113  // "TKIP"
#define IDS_ENCRYPT_AES 114   // "AES"
#define IDS_ENCRYPT_NONE 123  // "None"
#define IDS_ENCRYPT_WEP 124   // "WEP"

// Network types.
#define IDS_NETWORK_ADHOC 120           // "Ad hoc"
#define IDS_NETWORK_INFRASTRUCTURE 121  // "Infrastructure"
#define IDS_AUTO 122                    // "Auto" (network type 2, transmit power row 0)

// Transmit power rows.
#define IDS_TXPOWER_100 293     // "100 %"
#define IDS_TXPOWER_75 294      // "75 %"
#define IDS_TXPOWER_50 295      // "50 %"
#define IDS_TXPOWER_25 296      // "25 %"
#define IDS_TXPOWER_10 323      // "10 %"
#define IDS_TXPOWER_LOWEST 204  // "Lowest"

// The rest of the string table, by number.
#define IDS_DRIVER_VERSION 1              // "Driver Version :"
#define IDS_DATE 2                        // "Date :"
#define IDS_MAC_ADDRESS 3                 // "MAC Address :"
#define IDS_UTILITY_VERSION 4             // "Utility Version :"
#define IDS_EXTRA_INFO 5                  // "Extra Info :"
#define IDS_LINK_QUALITY 6                // "Link Quality :"
#define IDS_RX_KBPS 7                     // "Rx (Kbps)"
#define IDS_THROUGHPUT 9                  // "Throughput :"
#define IDS_TX_KBPS 10                    // "Tx (Kbps)"
#define IDS_LINK_SPEED 11                 // "Link Speed :"
#define IDS_STATUS 12                     // "Status :"
#define IDS_RESCAN 13                     // "Rescan"
#define IDS_CONNECT 14                    // "Connect"
#define IDS_ADD_TO_PROFILE 15             // "Add to Profile"
#define IDS_SURVEY_SSID 16                // "SSID"
#define IDS_SURVEY_BSSID 17               // "BSSID"
#define IDS_SURVEY_SIGNAL 18              // "Signal"
#define IDS_SURVEY_CHANNEL 19             // "Channel"
#define IDS_SURVEY_ENCRYPTION 20          // "Encryption"
#define IDS_SURVEY_AUTHENTICATION 21      // "Authentication"
#define IDS_SURVEY_NETWORK_TYPE 22        // "Network Type"
#define IDS_TRANSMIT_STATISTICS 26        // "Transmit Statistics"
#define IDS_TX_SUCCESS 27                 // "Frames Transmitted Successfully "
#define IDS_TX_SUCCESS_NO_RETRY 28        // "Frames Transmitted Successfully  Without Retry"
#define IDS_TX_SUCCESS_AFTER_RETRY 29     // "Frames Transmitted Successfully After Retry(s)"
#define IDS_TX_FAIL_ACK 30                // "Frames Fail To Receive ACK After All Retries"
#define IDS_RTS_SUCCESS 31                // "RTS Frames Successfully Receive CTS"
#define IDS_RTS_FAIL 32                   // "RTS Frames Fail To Receive CTS"
#define IDS_RECEIVE_STATISTICS 33         // "Receive Statistics"
#define IDS_RX_SUCCESS 34                 // "Frames Received Successfully "
#define IDS_RX_CRC_ERROR 35               // "Frames Received With CRC Error"
#define IDS_RX_DROPPED 36                 // "Frames Dropped Due To Out-of-Resource"
#define IDS_RX_DUPLICATE 37               // "Duplicate Frames Received"
#define IDS_RESET_COUNTER 38              // "Reset Counter"
#define IDS_PROFILE_NAME 39               // "Profile Name"
#define IDS_PROFILE_SSID 40               // "SSID"
#define IDS_PROFILE_CHANNEL 41            // "Channel"
#define IDS_PROFILE_AUTHENTICATION 42     // "Authentication"
#define IDS_PROFILE_ENCRYPTION 43         // "Encryption"
#define IDS_PROFILE_NETWORK_TYPE 44       // "Network Type"
#define IDS_ADD 46                        // "Add"
#define IDS_DELETE 47                     // "Delete"
#define IDS_EDIT 48                       // "Edit"
#define IDS_ACTIVATE 49                   // "Activate"
#define IDS_RESCANNING 53                 // "Rescanning"
#define IDS_SIGNAL_STRENGTH 55            // "Signal Strength :"
#define IDS_IP_ADDRESS 56                 // "IP Address :"
#define IDS_SUB_MASK 57                   // "Sub Mask :"
#define IDS_DEFAULT_GATEWAY 58            // "Default Gateway :"
#define IDS_TX_MBPS 59                    // "Tx (Mbps)"
#define IDS_RX_MBPS 60                    // "Rx (Mbps)"
#define IDS_CHANNEL_LABEL 61              // "Channel :"
#define IDS_APP_TITLE 102                 // "Zentrel Wireless Client Utility"
#define IDS_PROFILE_LIST 103              // "Profile List"
#define IDS_DISCONNECTED 104              // "Disconnected"
#define IDS_RF_OFF 105                    // "RF OFF"
#define IDS_CONNECTING 106                // "Connecting"
#define IDS_UNKNOWN 107                   // "Unknown"
#define IDS_NO_SELECTED_ITEM 109          // "No selected item"
#define IDS_TURN_ON_RF 111                // "Turn on RF"
#define IDS_TURN_OFF_RF 112               // "Turn off RF "
#define IDS_CONNECTED 119                 // "Connected"
#define IDS_HIDDEN_SSID_PROMPT 131        // "Please enter SSID"
#define IDS_OK 132                        // "OK"
#define IDS_CANCEL 133                    // "Cancel"
#define IDS_AUTH_TYPE_LABEL 138           // "Authentication Type :"
#define IDS_ENCRYPTION_LABEL 139          // "Encryption :"
#define IDS_WPA_PSK_LABEL 140             // "WPA Preshared Key :"
#define IDS_WEP_KEY_GROUP 141             // "Wep Key"
#define IDS_KEY1 142                      // "Key#1"
#define IDS_KEY2 143                      // "Key#2"
#define IDS_KEY3 144                      // "Key#3"
#define IDS_KEY4 145                      // "Key#4"
#define IDS_KEY_FORMAT_HEX 148            // "Hex"
#define IDS_KEY_FORMAT_ASCII 149          // "ASCII"
#define IDS_PSM_CAM 155                   // "CAM (Constantly Awake Mode)"
#define IDS_PSM_POWER_SAVING 156          // "PSM (Power Saving Mode)"
#define IDS_PSM_GROUP 157                 // "PSM"
#define IDS_CAM_ON_AC 159                 // "CAM only in AC power"
#define IDS_PREAMBLE 161                  // "Preamble"
#define IDS_NETWORK_TYPE 162              // "Network Type"
#define IDS_TX_POWER 163                  // "TX Power"
#define IDS_RTS_THRESHOLD 164             // "RTS Threshold"
#define IDS_FRAG_THRESHOLD 165            // "Fragment Threshold"
#define IDS_PREAMBLE_AUTO 166             // "Auto"
#define IDS_PREAMBLE_LONG 171             // "Long Preamble"
#define IDS_DBM 173                       // "dBm"
#define IDS_NIC_NOT_READY 176             // "NIC or driver not ready"
#define IDS_PROFILE_IN_USE 177            // "The profile to delete is currently in use."
#define IDS_TAB_PROFILE 180               // "Profile"
#define IDS_TAB_LINK_STATUS 181           // "Link Status"
#define IDS_TAB_SITE_SURVEY 182           // "Site Survey"
#define IDS_TAB_STATISTICS 183            // "Statistics"
#define IDS_TAB_ABOUT 184                 // "About"
#define IDS_ADD_PROFILE 185               // "Add Profile"
#define IDS_TAB_CONFIGURATION 186         // "Configuration"
#define IDS_TAB_AUTH_SECURITY 187         // "Authentication and Security"
#define IDS_TAB_ADVANCED 188              // "Advanced"
#define IDS_PROFILE_PREFIX 189            // "PROF"
#define IDS_ENTER_PROFILE_NAME 190        // "Please enter profile name"
#define IDS_ENTER_SSID 191                // "Please enter SSID"
#define IDS_CREATE_ANOTHER_PROFILE 192    // "Create another profile?"
#define IDS_DUPLICATE_PROFILE_NAME 193    // "Duplicate profile name"
#define IDS_WEP_KEY_ASCII_LENGTH 197      // "WEP key requires 5 or 13 characters.(Note: 1 character ..."
#define IDS_TIP_GOOD 199                  // "Zentrel Wireless Adapter\nStatus : Good (%s)"
#define IDS_TIP_DISCONNECTED 200          // "Zentrel Wireless Adapter\nDisconnected"
#define IDS_TIP_NORMAL 201                // "Zentrel Wireless Adapter\nstatus : Normal (%s)"
#define IDS_TIP_NO_ADAPTER 202            // "Zentrel Wireless Adapter\nNot exist"
#define IDS_TIP_WEAK 203                  // "Zentrel Wireless Adapter\nStatus : Weak (%s)"
#define IDS_BG_PROTECTION 205             // "B/G Protection"
#define IDS_TX_RATE 206                   // "Tx Rate"
#define IDS_MODE_B_ONLY 208               // "802.11 B only"
#define IDS_MODE_BG_MIX 209               // "802.11 B/G mix"
#define IDS_TX_BURST 210                  // "Tx BURST"
#define IDS_APPLY 212                     // "Apply"
#define IDS_ON 213                        // "On"
#define IDS_OFF 214                       // "Off"
#define IDS_RATE_1M 215                   // "1 Mbps"
#define IDS_RATE_2M 216                   // "2 Mbps"
#define IDS_RATE_5_5M 217                 // "5.5 Mbps"
#define IDS_RATE_11M 218                  // "11 Mbps"
#define IDS_RATE_6M 219                   // "6 Mbps"
#define IDS_RATE_9M 220                   // "9 Mbps"
#define IDS_RATE_12M 221                  // "12 Mbps"
#define IDS_RATE_18M 222                  // "18 Mbps"
#define IDS_RATE_24M 223                  // "24 Mbps"
#define IDS_RATE_36M 224                  // "36 Mbps"
#define IDS_RATE_48M 225                  // "48 Mbps"
#define IDS_RATE_54M 226                  // "54 Mbps"
#define IDS_MODE_A_ONLY 227               // "802.11 A only"
#define IDS_MODE_ABG_MIX 228              // "802.11 A/B/G mix"
#define IDS_EEPROM_VERSION 231            // "EEPROM Version :"
#define IDS_ALREADY_RUNNING 232           // "Zentrel Wireless Client Utility is already running"
#define IDS_INVALID_WPA_PSK 236           // "Invalid WPA Pre-Shared key. WPA-PSK used field should u..."
#define IDS_AUTO_CHANNEL_BY_MODE 237      // "Automatically set channel according to wireless mode."
#define IDS_ADHOC_WIRELESS_MODE 249       // "Ad hoc wireless mode"
#define IDS_WIRELESS_MODE 250             // "Wireless mode"
#define IDS_NOISE_LEVEL 251               // "Noise Level :"
#define IDS_8021X_IDENTITY 252            // "Identity"
#define IDS_8021X_PASSWORD 253            // "Password"
#define IDS_CERT_ISSUED_TO 255            // "Issued To"
#define IDS_CERT_ISSUED_BY 256            // "Issued By"
#define IDS_CERT_EXPIRED_ON 257           // "Expired On"
#define IDS_CERT_FRIENDLY_NAME 258        // "Friendly Name"
#define IDS_MORE 259                      // "More.."
#define IDS_TUNNELED_AUTH 260             // "Tunneled Authentication"
#define IDS_USE_CERT_CHAIN 262            // "Use certificate chain"
#define IDS_CERT_ISSUER_LABEL 264         // "Certificate issuer :"
#define IDS_ALLOW_INTERMEDIATE 265        // "&Allow intermidiate certificates"
#define IDS_SERVER_NAME_LABEL 266         // "Server name :"
#define IDS_SERVER_NAME_EXACT 267         // "Server name must match exactly"
#define IDS_DOMAIN_NAME_SUFFIX 268        // "Domain name must end in specified name"
#define IDS_USE_8021X 270                 // "Use 802.1x"
#define IDS_DISABLE_8021X 271             // "Disable 802.1x"
#define IDS_8021X_SETTING_BUTTON 272      // "802.1x Setting"
#define IDS_8021X_AUTH_TYPE 273           // "Authentication Type"
#define IDS_USE_CLIENT_CERT 274           // "Use Client certificate"
#define IDS_TUNNEL_IDENTITY 275           // "Identity"
#define IDS_TUNNEL_PASSWORD 276           // "Password"
#define IDS_TUNNEL_PROTOCOL 277           // "Protocol"
#define IDS_TAB_CA_SERVER 278             // "CA Server"
#define IDS_TAB_CERTIFICATION 279         // "Certification"
#define IDS_CERT_SELECTION 280            // "Certificate Selection"
#define IDS_ERR_IDENTITY_REQUIRED 281     // "Identity required in authentication setting!"
#define IDS_ERR_TUNNEL_ID_PASSWORD 282    // "Tunneled identity and password required for TTLS or PEA..."
#define IDS_ERR_TUNNEL_ID 283             // "Tunneled identity required for PEAP authentication!"
#define IDS_ERR_MD5_PASSWORD 284          // "Password required for MD5 authentication!"
#define IDS_ERR_SELECT_CLIENT_CERT 285    // "Please select a client certificate to use!"
#define IDS_ERR_SERVER_IDENTITY 286       // "Server Identity required for TLS/TTLS/PEAP server verif..."
#define IDS_ERR_INVALID_DOMAIN 287        // "Invalid domain name"
#define IDS_8021X_SETTING_TITLE 289       // "802.1x Setting"
#define IDS_EXTRA_LINK_UP 297             // "Link is Up"
#define IDS_EXTRA_LINK_DOWN 298           // "Link is Down"
#define IDS_EXTRA_HW_RADIO_OFF 299        // "Hardware radio off"
#define IDS_EXTRA_SW_RADIO_OFF 300        // "Software radio off"
#define IDS_EXTRA_OPEN_AUTH_FAIL 301      // "Open authentication fail"
#define IDS_EXTRA_SHARED_AUTH_FAIL 302    // "Shared authentication fail"
#define IDS_EXTRA_ASSOC_FAILED 303        // "Association failed"
#define IDS_EXTRA_DEAUTH_MIC 304          // "Deauthencation because MIC failure"
#define IDS_EXTRA_DEAUTH_4WAY 305         // "Deauthencation on 4-way handshake timeout"
#define IDS_EXTRA_DEAUTH_GROUP_KEY 306    // "Deauthencation on group key handshake timeout"
#define IDS_EXTRA_EAP_SUCCEED 307         // "EAP succeed"
#define IDS_ERR_LEAP_ID_PASSWORD 309      // "ID and Password required for LEAP!"
#define IDS_USE_8021X_SUFFIX 310          // "- Use 802.1X"
#define IDS_WEP_ERROR 311                 // "WEP Error"
#define IDS_TIP_WEP_ERROR 313             // "Zentrel Wireless Adapter\nStatus : WEP Error"
#define IDS_EDIT_PROFILE 314              // "Edit Profile"
#define IDS_CCX2 316                      // "CCX 2.0"
#define IDS_LEAP_CCKM 317                 // "LEAP turn on CCKM"
#define IDS_RADIO_MEASUREMENTS 318        // "Enable Radio Measurements"
#define IDS_NON_SERVING_MEASUREMENTS 319  // "Non-Serving Channel Measurements"
#define IDS_WEP_KEY_HEX_LENGTH 320        // "WEP key requires 10 or 26 Hex characters."
#define IDS_ENABLE_QOS 322                // "Enable QOS"
#define IDS_REGION_FIXED 324              // "Country Region Code (set by the adapter)"
#define IDS_SIGNAL_STRENGTH2 327          // "Signal Strength2 :"
#define IDS_REGION_BG 1239                // "11 B/G"
#define IDS_REGION_A 1240                 // "11 A"
#define IDS_REGION_GROUP 1241             // "Select Your Country Region Code"
#define IDS_FAST_ROAMING 1242             // "Fast Roaming at"
#define IDS_CCX_LIMIT 1243                // "Limit"
#define IDS_CCX_LIMIT_UNIT 1244           // "milliseconds(0-2000)"
#define IDS_TX_POWER_TAG 1245             // "TxPower"
#define IDS_SESSION_RESUMPTION 1246       // "Session Resumption"
#define IDS_WEP_KEY_HINT 1248             // "Key length: 5 or 13 ASCII characters, or 10 or 26 hexad..."
#define IDS_SHOW_PASSWORD 1250            // "Show Passward"
#define IDS_FIRMWARE_VERSION 1251         // "Firmware Version :"

// Texts without a number of their own elsewhere (ours).
#define IDS_MUST_INPUT_IDENTITY 2000    // "Must input Identity"
#define IDS_MUST_INPUT_PASSWORD 2001    // "Must input Password"
#define IDS_REG_OPEN_FAILED 2002        // "RegOpenKeyEx '%s' failed\n"
#define IDS_8021X_INVALID_DOMAIN 2003   // "8021X - Server Identity has Invalid domain name!"
#define IDS_AUTH_WPA_NONE_DLG 2004      // "WPA-None"
#define IDS_MUST_SELECT_CERT 2005       // "Must select a Certificate!"
#define IDS_ANY_TRUSTED_CA 2006         // "- Any Trusted CA -"
#define IDS_EAP_PEAP 2010               // "PEAP"
#define IDS_EAP_TLS 2011                // "TLS/Smart Card"
#define IDS_EAP_TTLS 2012               // "TTLS"
#define IDS_EAP_MD5 2013                // "Md5-Challenge"
#define IDS_INNER_EAP_MSCHAPV2 2020     // "EAP-MSCHAP v2"
#define IDS_INNER_EAP_TLS 2021          // "EAP-TLS/Smart Card"
#define IDS_INNER_GTC 2022              // "Generic Token Card"
#define IDS_INNER_CHAP 2023             // "CHAP"
#define IDS_INNER_MSCHAP 2024           // "MS-CHAP"
#define IDS_INNER_MSCHAPV2 2025         // "MS-CHAP-V2"
#define IDS_INNER_PAP 2026              // "PAP"
#define IDS_INNER_EAP_MD5 2027          // "EAP-MD5"
#define IDS_RESUME_DISABLED 2030        // "Disabled"
#define IDS_RESUME_REAUTHENTICATE 2031  // "Reauthenticate"
#define IDS_RESUME_ROAMING 2032         // "Roaming"
#define IDS_RESUME_SAME_SSID 2033       // "SameSsid"
#define IDS_RESUME_ALWAYS 2034          // "Always"
#define IDS_PASSWORD_MODE 2035          // "Password Mode"
#define IDS_SOFT_TOKEN 2036             // "Soft Token"
#define IDS_STATIC_PASSWORD 2037        // "Static Password"
#define IDS_REGION_BG_QB100_0 2040      // "0: FCC, CH1-11"
#define IDS_REGION_BG_QB100_1 2041      // "1: IC (Canada), CH1-11"
#define IDS_REGION_BG_QB100_2 2042      // "2: ETSI, CH1-13"
#define IDS_REGION_BG_QB100_3 2043      // "3: SPAIN, CH10-11"
#define IDS_REGION_BG_QB100_4 2044      // "4: FRANCE, CH10-13"
#define IDS_REGION_BG_QB100_5 2045      // "5: MKK, CH14"
#define IDS_REGION_BG_QB100_6 2046      // "6: MKK1(TELEC), CH1-14"
#define IDS_REGION_BG_QB100_7 2047      // "7: ISRAEL, CH3-9"
#define IDS_REGION_BG_0 2050            // "0: CH1-11"
#define IDS_REGION_BG_1 2051            // "1: CH1-13"
#define IDS_REGION_BG_2 2052            // "2: CH10-11"
#define IDS_REGION_BG_3 2053            // "3: CH10-13"
#define IDS_REGION_BG_4 2054            // "4: CH14"
#define IDS_REGION_BG_5 2055            // "5: CH1-14"
#define IDS_REGION_BG_6 2056            // "6: CH3-9"
#define IDS_REGION_A_0 2060             // "0: CH 36,40,44,48,52,56,60,64,149,153,157,161,165"
#define IDS_REGION_A_1 2061             // "1: CH 36,40,44,48,52,56,60,64,100,104,108,112,116,120,1..."
#define IDS_REGION_A_2 2062             // "2: CH 36,40,44,48,52,56,60,64"
#define IDS_REGION_A_3 2063             // "3: CH 52,56,60,64,149,153,157,161"
#define IDS_REGION_A_4 2064             // "4: CH 149,153,157,161,165"
#define IDS_REGION_A_5 2065             // "5: CH 149,153,157,161"
#define IDS_REGION_A_6 2066             // "6: CH 36,40,44,48"
#define IDS_REGION_A_7 2067             // "7: CH 36,40,44,48,52,56,60,64,100,104,108,112,116,120,1..."
#define IDS_REGION_A_8 2068             // "8: CH 36,40,44,48,52,56,60,64,184,188,192,196,J8,J12,J16"
#define IDS_PROFILE_NAME_BACKSLASH 2090  // "A profile name cannot contain a backslash (\\)."

// Dialog templates.
#define IDD_PROFILE_PAGE 129
#define IDD_SYS_CONFIG_PAGE 130
#define IDD_AUTH_SECU_PAGE 132
#define IDD_LINK_STATUS_PAGE 133
#define IDD_SITE_SURVEY_PAGE 134
#define IDD_STATISTIC_PAGE 135
#define IDD_ABOUT_PAGE 136
#define IDD_HIDE 149  // the tray agent: 9 x 9, never shown
#define IDD_REG_SET_PAGE 175
#define IDD_SELECT_CARD 177
#define IDD_ADVANCE_PAGE 190
#define IDD_AUTH_SECU_DLG 194
#define IDD_HIDDEN_SSID 197
#define IDD_8021X_AUTH_PAGE 199
#define IDD_8021X_CA_SERVER_PAGE 200
#define IDD_SELECT_CERT 201
#define IDD_OTP 236

// Controls of the one-time-password prompt (IDD_OTP).
#define IDC_OTP_IDENTITY 1135
#define IDC_OTP_PASSWORD 1136
#define IDC_OTP_PASSWORD_LABEL 1153

// Controls of the adapter chooser (IDD_SELECT_CARD).
#define IDC_SELCARD_FRIENDLY_NAME 1094
#define IDC_SELCARD_DESCRIPTION 1095
#define IDC_SELCARD_HARDWARE_ID 1097
#define IDC_SELCARD_LOCATION 1098
#define IDC_SELCARD_MANUFACTURER 1099

// Tray menus (the first popup of one is shown) and their commands.
#define IDR_TRAY_MENU_ZEROCONF 223     // launch, use Zero Configuration, exit
#define IDR_TRAY_MENU_UTILITY 224      // launch, use this utility, exit
#define IDR_TRAY_MENU 228              // launch, exit
#define IDR_TRAY_MENU_UTILITY_AP 230   // launch, use this utility, switch to AP mode, exit
#define IDR_TRAY_MENU_AP 231           // launch, switch to AP mode, exit
#define IDR_TRAY_MENU_ZEROCONF_AP 232  // launch, use Zero Configuration, switch to AP mode, exit
#define ID_TRAY_LAUNCH 32774
#define ID_TRAY_EXIT 32776
#define ID_TRAY_USE_ZERO_CONFIG 32777
#define ID_TRAY_USE_THIS_UTILITY 32780
#define ID_TRAY_SWITCH_TO_AP 32781

// Icons. The tray shows 161, 156, 159, 163, 179 and 204; 161 is also the tray icon's own id.
#define IDI_APP 128
#define IDI_TRAY_NORMAL 156  // signal 41-70 %
#define IDI_TRAY_WEAK 159    // signal 40 % or less
#define IDI_TRAY_GOOD 161    // signal above 70 %
#define IDI_TRAY_DISCONNECTED 163
#define IDI_SURVEY_CONNECTED 173  // site survey list image 0: the associated access point
#define IDI_PROFILE_ACTIVE 174    // profile list image 0: active profile, connected
#define IDI_TRAY_NO_ADAPTER 179
#define IDI_PROFILE_INACTIVE 185  // profile list image 1: active profile, not connected
#define IDI_TRAY_WEP_ERROR 204
#define IDI_SURVEY_AP 237     // site survey list image 1
#define IDI_SURVEY_ADHOC 238  // site survey list image 2

// Bitmaps.
#define IDB_RADIO_ON 188
#define IDB_RADIO_OFF 189
#define IDB_LOGO 246

// Controls of the link status page (IDD_LINK_STATUS_PAGE).
#define IDC_LINK_TX_THROUGHPUT 1008
#define IDC_LINK_RX_THROUGHPUT 1009
#define IDC_LINK_QUALITY_BAR 1010
#define IDC_LINK_SIGNAL_BAR 1012
#define IDC_LINK_NOISE_BAR 1013
#define IDC_LINK_SIGNAL2_BAR 1014
#define IDC_LINK_QUALITY_TEXT 1039
#define IDC_LINK_SIGNAL_TEXT 1040
#define IDC_LINK_STATUS 1041
#define IDC_LINK_CHANNEL 1042
#define IDC_LINK_TX_RATE 1043
#define IDC_LINK_RX_RATE 1044
#define IDC_LINK_QUALITY_WORD 1045
#define IDC_LINK_NOISE_TEXT 1046
#define IDC_LINK_SIGNAL_WORD 1047
#define IDC_LINK_EXTRA_INFO 1048
#define IDC_LINK_NOISE_WORD 1049
#define IDC_LINK_SIGNAL2_TEXT 1050
#define IDC_LINK_SIGNAL2_WORD 1051
#define IDC_LINK_DBM 1106
#define IDC_LINK_STATUS_LABEL 1191
#define IDC_LINK_CHANNEL_LABEL 1192
#define IDC_LINK_SPEED_LABEL 1193
#define IDC_LINK_THROUGHPUT_LABEL 1194
#define IDC_LINK_QUALITY_LABEL 1195
#define IDC_LINK_SIGNAL_LABEL 1196
#define IDC_LINK_RX_KBPS_LABEL 1197
#define IDC_LINK_TX_KBPS_LABEL 1198
#define IDC_LINK_SIGNAL2_LABEL 1199
#define IDC_LINK_TX_MBPS_LABEL 1209
#define IDC_LINK_RX_MBPS_LABEL 1210
#define IDC_LINK_NOISE_LABEL 1213
#define IDC_LINK_EXTRA_INFO_LABEL 1217
#define IDC_LINK_RECONNECT 1230       // hidden, does nothing
#define IDC_LINK_REAUTHENTICATE 1231  // hidden, does nothing

// Controls of the statistics page (IDD_STATISTIC_PAGE): the values, then the labels in table order.
#define IDC_STAT_TX_SUCCESS 1074
#define IDC_STAT_TX_NO_RETRY 1075
#define IDC_STAT_TX_AFTER_RETRY 1076
#define IDC_STAT_RX_DUPLICATE 1077
#define IDC_STAT_RX_DROPPED 1078
#define IDC_STAT_RX_CRC_ERROR 1079
#define IDC_STAT_RX_SUCCESS 1080
#define IDC_STAT_RTS_FAIL 1081
#define IDC_STAT_RTS_SUCCESS 1082
#define IDC_STAT_TX_FAIL_ACK 1083
#define IDC_STAT_RESET 1084
#define IDC_STAT_TX_GROUP 1200
#define IDC_STAT_RX_GROUP 1201
#define IDC_STAT_LABEL_TX_SUCCESS 1202
#define IDC_STAT_LABEL_TX_NO_RETRY 1203
#define IDC_STAT_LABEL_TX_AFTER_RETRY 1204
#define IDC_STAT_LABEL_TX_FAIL_ACK 1205
#define IDC_STAT_LABEL_RTS_SUCCESS 1206
#define IDC_STAT_LABEL_RTS_FAIL 1207
#define IDC_STAT_LABEL_RX_SUCCESS 1208
#define IDC_STAT_LABEL_RX_CRC_ERROR 1209
#define IDC_STAT_LABEL_RX_DROPPED 1210
#define IDC_STAT_LABEL_RX_DUPLICATE 1211

// Controls of the about page (IDD_ABOUT_PAGE).
#define IDC_ABOUT_DRIVER_VERSION 1052
#define IDC_ABOUT_UTILITY_VERSION 1053
#define IDC_ABOUT_DRIVER_DATE 1055
#define IDC_ABOUT_UTILITY_DATE 1056
#define IDC_ABOUT_EEPROM_VERSION 1057
#define IDC_ABOUT_FIRMWARE_VERSION 1058
#define IDC_ABOUT_MAC_ADDRESS 1059
#define IDC_ABOUT_GATEWAY 1060
#define IDC_ABOUT_IP_ADDRESS 1061
#define IDC_ABOUT_SUB_MASK 1062
#define IDC_ABOUT_WEB_ADDRESS 1063
#define IDC_ABOUT_LEGAL 1085
#define IDC_ABOUT_UTILITY_VERSION_LABEL 1173
#define IDC_ABOUT_UTILITY_DATE_LABEL 1174
#define IDC_ABOUT_DRIVER_VERSION_LABEL 1175
#define IDC_ABOUT_DRIVER_DATE_LABEL 1176
#define IDC_ABOUT_EEPROM_VERSION_LABEL 1177
#define IDC_ABOUT_MAC_ADDRESS_LABEL 1178
#define IDC_ABOUT_IP_ADDRESS_LABEL 1179
#define IDC_ABOUT_FIRMWARE_VERSION_LABEL 1180
#define IDC_ABOUT_SUB_MASK_LABEL 1181
#define IDC_ABOUT_GATEWAY_LABEL 1182
#define IDC_ABOUT_LOGO 1183

// Controls of the register access page (IDD_REG_SET_PAGE).
#define IDC_REG_MAC_VALUE 1087
#define IDC_REG_BBP_VALUE 1088
#define IDC_REG_RF_R4 1089
#define IDC_REG_MAC_QUERY 1090
#define IDC_REG_BBP_QUERY 1091
#define IDC_REG_R17_QUERY 1092
#define IDC_REG_MAC_SET 1093
#define IDC_REG_BBP_SET 1094
#define IDC_REG_RF_SET 1095
#define IDC_REG_MAC_OFFSET 1096
#define IDC_REG_BBP_ID 1097
#define IDC_REG_R17_SET 1098
#define IDC_REG_R17_STEP 1099
#define IDC_REG_RF_R1 1100
#define IDC_REG_R17_LOWER 1101
#define IDC_REG_R17_MAX 1102
#define IDC_REG_R17_UPPER 1103
#define IDC_REG_RF_R2 1104
#define IDC_REG_RF_R3 1105
#define IDC_REG_BBP_TUNING_SET 1106
#define IDC_REG_RF_TUNING 1232
#define IDC_REG_RF_GROUP 1233
#define IDC_REG_RF_R1_LABEL 1234
#define IDC_REG_RF_R2_LABEL 1235
#define IDC_REG_RF_R3_LABEL 1236
#define IDC_REG_RF_R4_LABEL 1237
#define IDC_REG_RF_NOTE 1238
#define IDC_REG_BBP_TUNING 1239

// Controls of the site survey page (IDD_SITE_SURVEY_PAGE).
#define IDC_SURVEY_LIST 1002
#define IDC_SURVEY_RESCAN 1003
#define IDC_SURVEY_CONNECT 1004
#define IDC_SURVEY_ADD_PROFILE 1005
#define IDC_SURVEY_STATUS 1086

// Controls of the hidden-SSID prompt (IDD_HIDDEN_SSID).
#define IDC_HIDDEN_SSID 1062
#define IDC_HIDDEN_SSID_PROMPT 1211

// Controls of the advanced page (IDD_ADVANCE_PAGE).
#define IDC_ADV_REGION_BG 1000
#define IDC_ADV_REGION_A 1001
#define IDC_ADV_RADIO 1006
#define IDC_ADV_RADIO_PICTURE 1105
#define IDC_ADV_FAST_ROAMING_DBM 1106
#define IDC_ADV_WIRELESS_MODE 1107
#define IDC_ADV_ADHOC_MODE 1108
#define IDC_ADV_TX_BURST 1109
#define IDC_ADV_CCKM 1110
#define IDC_ADV_APPLY 1111
#define IDC_ADV_CCX2 1112
#define IDC_ADV_TX_RATE 1113
#define IDC_ADV_RADIO_MEASURE 1114
#define IDC_ADV_NON_SERVING 1115
#define IDC_ADV_QOS 1116
#define IDC_ADV_FAST_ROAMING 1117
#define IDC_ADV_BG_PROTECTION 1118
#define IDC_ADV_TCP_WINDOW 1119
#define IDC_ADV_ADHOC_MODE_LABEL 1158
#define IDC_ADV_BG_PROTECTION_LABEL 1207
#define IDC_ADV_TX_RATE_LABEL 1208
#define IDC_ADV_WIRELESS_MODE_LABEL 1212
#define IDC_ADV_FAST_ROAMING_UNIT 1219
#define IDC_ADV_CCX_LIMIT 1220
#define IDC_ADV_CCX_GROUP 1223
#define IDC_ADV_CCX_LIMIT_LABEL 1224
#define IDC_ADV_CCX_LIMIT_UNIT 1225
#define IDC_ADV_REGION_GROUP 1227
#define IDC_ADV_REGION_BG_LABEL 1239
#define IDC_ADV_REGION_A_LABEL 1240
// Controls of the authentication and security page (IDD_AUTH_SECU_PAGE) and its dialog twin
// (IDD_AUTH_SECU_DLG).
#define IDC_AUTH_TYPE 1012
#define IDC_AUTH_KEY1 1062  // default-key radios 1062-1065
#define IDC_AUTH_KEY2 1063
#define IDC_AUTH_KEY3 1064
#define IDC_AUTH_KEY4 1065
#define IDC_AUTH_LEAP_TKIP 1067
#define IDC_AUTH_WPA_PSK 1109
#define IDC_AUTH_ENCRYPTION 1111
#define IDC_AUTH_WEP_GROUP 1115
#define IDC_AUTH_KEY1_FORMAT 1116  // formats 1116-1119
#define IDC_AUTH_KEY2_FORMAT 1117
#define IDC_AUTH_KEY3_FORMAT 1118
#define IDC_AUTH_KEY4_FORMAT 1119
#define IDC_AUTH_KEY1_HEX 1120  // key n: hexadecimal 1120 + 2(n-1), ASCII one above
#define IDC_AUTH_KEY1_ASCII 1121
#define IDC_AUTH_KEY2_HEX 1122
#define IDC_AUTH_KEY2_ASCII 1123
#define IDC_AUTH_KEY3_HEX 1124
#define IDC_AUTH_KEY3_ASCII 1125
#define IDC_AUTH_KEY4_HEX 1126
#define IDC_AUTH_KEY4_ASCII 1127
#define IDC_AUTH_8021X_SETTING 1128
#define IDC_AUTH_LEAP_ID 1130
#define IDC_AUTH_LEAP_PASSWORD 1131
#define IDC_AUTH_LEAP_ID_LABEL 1157
#define IDC_AUTH_LEAP_PASSWORD_LABEL 1158
#define IDC_AUTH_USE_8021X 1172
#define IDC_AUTH_LEAP_WEP 1219
#define IDC_AUTH_KEY_HINT 1247
#define IDC_AUTH_SHOW_PASSWORD 1249
#define IDC_AUTH_TYPE_LABEL 1300
#define IDC_AUTH_ENCRYPTION_LABEL 1301
#define IDC_AUTH_WPA_PSK_LABEL 1302

// Controls of the 802.1X authentication page (IDD_8021X_AUTH_PAGE).
#define IDC_8021X_USE_CLIENT_CERT 1133
#define IDC_8021X_MORE 1134
#define IDC_8021X_INNER 1137
#define IDC_8021X_METHOD 1144
#define IDC_8021X_CERT_ISSUED_TO 1146  // certificate lines 1146-1149
#define IDC_8021X_CERT_ISSUED_BY 1147
#define IDC_8021X_CERT_EXPIRED_ON 1148
#define IDC_8021X_CERT_FRIENDLY_NAME 1149
#define IDC_8021X_TUNNEL_GROUP 1150
#define IDC_8021X_PROTOCOL_LABEL 1151
#define IDC_8021X_TUNNEL_ID_LABEL 1152
#define IDC_8021X_TUNNEL_PASSWORD_LABEL 1153
#define IDC_8021X_RESUMPTION_LABEL 1154
#define IDC_8021X_ID_LABEL 1157
#define IDC_8021X_PASSWORD_LABEL 1158
#define IDC_8021X_ID 1160
#define IDC_8021X_PASSWORD 1161
#define IDC_8021X_TUNNEL_ID 1162
#define IDC_8021X_TUNNEL_PASSWORD 1163
#define IDC_8021X_RESUMPTION 1164
#define IDC_8021X_PASSWORD_MODE_GROUP 1165
#define IDC_8021X_SOFT_TOKEN 1166
#define IDC_8021X_STATIC_PASSWORD 1167
#define IDC_8021X_METHOD_LABEL 1214

// Controls of the 802.1X CA server page (IDD_8021X_CA_SERVER_PAGE).
#define IDC_CASERVER_INTERMEDIATE 1135
#define IDC_CASERVER_NAME_EXACT 1136
#define IDC_CASERVER_NAME_DOMAIN 1138
#define IDC_CASERVER_SERVER_NAME 1139
#define IDC_CASERVER_ISSUER 1140
#define IDC_CASERVER_USE_CHAIN 1141
#define IDC_CASERVER_ISSUER_LABEL 1154
#define IDC_CASERVER_SERVER_NAME_LABEL 1155

// Controls of the certificate selection (IDD_SELECT_CERT).
#define IDC_SELCERT_LIST 1143
// Controls of the profile list page (IDD_PROFILE_PAGE).
#define IDC_PROFILE_ADD 1032
#define IDC_PROFILE_DELETE 1033
#define IDC_PROFILE_EDIT 1034
#define IDC_PROFILE_ACTIVATE 1035
#define IDC_PROFILE_LIST 1059
#define IDC_PROFILE_GROUP 1199

// Controls of the profile editor's configuration page (IDD_SYS_CONFIG_PAGE).
#define IDC_SYSCFG_CAM 1016
#define IDC_SYSCFG_PSM 1017
#define IDC_SYSCFG_PREAMBLE 1027
#define IDC_SYSCFG_RTS_SLIDER 1028
#define IDC_SYSCFG_FRAG_SLIDER 1029
#define IDC_SYSCFG_TX_POWER 1030
#define IDC_SYSCFG_NETWORK_TYPE 1031
#define IDC_SYSCFG_CHANNEL 1032
#define IDC_SYSCFG_NAME 1061
#define IDC_SYSCFG_SSID 1062
#define IDC_SYSCFG_AC_POWER_CAM 1066
#define IDC_SYSCFG_RTS_EDIT 1067
#define IDC_SYSCFG_FRAG_EDIT 1068
#define IDC_SYSCFG_USE_RTS 1069
#define IDC_SYSCFG_USE_FRAG 1070
#define IDC_SYSCFG_CHANNEL_LABEL 1073
#define IDC_SYSCFG_PREAMBLE_LABEL 1092
#define IDC_SYSCFG_ADHOC_MODE 1108
#define IDC_SYSCFG_ADHOC_MODE_LABEL 1158
#define IDC_SYSCFG_PSM_GROUP 1200
#define IDC_SYSCFG_NETWORK_TYPE_LABEL 1201
#define IDC_SYSCFG_TX_POWER_LABEL 1202
#define IDC_SYSCFG_NAME_LABEL 1215
#define IDC_SYSCFG_SSID_LABEL 1216

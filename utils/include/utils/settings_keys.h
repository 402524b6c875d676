// The registry keys and value names the system reads and writes: its own
// settings under HKEY_CURRENT_USER\Software\Moltra, the push registry below
// them, and the values of other programs of the telephone that it reads or
// sets. Every program, plug-in, tool and test names them from here, so that
// a key renamed here is renamed for all of them. Header only: the plug-ins
// include it without linking the utility library.
#pragma once

// Key paths are macros so that a subkey can be spelled by concatenation.
#define MOLTRA_SETTINGS_KEY u"\\Software\\Moltra"
// The push registrations: one subkey per connection type ("sms",
// "socket", ...) and the alarms.
#define MOLTRA_PUSH_REGISTRY_KEY MOLTRA_SETTINGS_KEY u"\\PushRegistry"
#define MOLTRA_PUSH_SMS_KEY MOLTRA_PUSH_REGISTRY_KEY u"\\sms"
#define MOLTRA_PUSH_ALARM_KEY MOLTRA_PUSH_REGISTRY_KEY u"\\Alarm"

// Values under MOLTRA_SETTINGS_KEY.
namespace SettingName {

// Written by the installer (the device tool seeds them all).
inline constexpr char16_t kMoltraDir[] = u"Moltra_Dir";
inline constexpr char16_t kAmsRunVm[] = u"Ams_Run_Vm";
inline constexpr char16_t kTraceLog[] = u"TraceLog";
inline constexpr char16_t kVolume[] = u"Volume";
inline constexpr char16_t kBackLightAlways[] = u"BackLightAlways";
inline constexpr char16_t kNetworkTimeout[] = u"NetworkTimeout";
inline constexpr char16_t kJavaHeapSize[] = u"JavaHeapSize";
inline constexpr char16_t kAmsListIconSize[] = u"AmsListIconSize";
inline constexpr char16_t kAmsFontSize[] = u"AMS_Font_Size";
inline constexpr char16_t kVmFontSize0[] = u"VM_Font_Size0";
inline constexpr char16_t kVmFontSize1[] = u"VM_Font_Size1";
inline constexpr char16_t kVmFontSize2[] = u"VM_Font_Size2";
inline constexpr char16_t kDefaultDownloadUrl[] = u"DEFAULT_DOWNLOAD_URL";
inline constexpr char16_t kConnMgrDestNet[] = u"ConnMgr_DestNet";
inline constexpr char16_t kLangId[] = u"LANGID";

// Optional: each reader has its own default.
inline constexpr char16_t kAmsListFontSize[] = u"AMS_List_Font_Size";
inline constexpr char16_t kStatusOfJavaFiles[] = u"StatusOfJavaFiles";
inline constexpr char16_t kDefaultProxy[] = u"DefaultProxy";
inline constexpr char16_t kDefaultDomainId[] = u"DefaultDomainID";
inline constexpr char16_t kJtwiSecurity[] = u"jtwi.security";
inline constexpr char16_t kVibrationLed[] = u"VibrationLED";
inline constexpr char16_t kBacklightFlashLed[] = u"BacklightFlashLED";
inline constexpr char16_t kToneLimitation[] = u"ToneLimitation";
inline constexpr char16_t kToneSeqLimitation[] = u"ToneSeqLimitation";
inline constexpr char16_t kMaxPrefetchedMidiPlayers[] = u"Max_NumberOfPrefetchedMidiPlayers";
inline constexpr char16_t kMaxPrefetchedDShowPlayers[] = u"DShow_Max_NumberOfPrefetchedPlayers";
inline constexpr char16_t kHttpMaxConnection[] = u"ZscHttpMaxConnection";
inline constexpr char16_t kInitGprsAtStart[] = u"Init_GPRS_atStart";
inline constexpr char16_t kHttpWithoutProxy[] = u"HTTP_WITHOUT_PROXY";
// The push daemon's test-harness channel open to other hosts (DWORD).
inline constexpr char16_t kTestHarness[] = u"TestHarness";

// Written by one program for another.
// "host:port" of the push daemon's server.
inline constexpr char16_t kDaemonAddress[] = u"MoltraDaemon";
// The command line a second start hands to the running instance.
inline constexpr char16_t kVmCommandLine[] = u"VM_COMMAND_LINE";
inline constexpr char16_t kAmsCommandLine[] = u"AMS_COMMAND_LINE";
// What the VM runs, for the manager.
inline constexpr char16_t kRunningVendorSuiteClass[] = u"RunningVendorSuiteClass";
inline constexpr char16_t kSuiteIdMidletIdSpecial[] = u"Suite_ID_MIDlet_ID_Special";
inline constexpr char16_t kRunningMidletSuiteInfo[] = u"RunningMIDletSuiteInfo";
// The descriptor's address the browser's filter saw, for relative JAR URLs.
inline constexpr char16_t kRelativeUrl[] = u"RelativeURL";

}  // namespace SettingName

// Keys and values of other programs of the telephone.
namespace ForeignSetting {

// HKEY_LOCAL_MACHINE: the browsers' user agents.
inline constexpr char16_t kBrowserAgentKey[] = u"Software\\Opera\\UA";
inline constexpr char16_t kBrowserAgent[] = u"User Agent";
inline constexpr char16_t kIeAgentKey[] = u"Security\\Internet Explorer\\User Agent";
inline constexpr char16_t kIeAgent[] = u"CustomBase";

// HKEY_LOCAL_MACHINE: the MIDI engine's configuration.
inline constexpr char16_t kMidiEngineKey[] = u"SOFTWARE\\Beatnik\\Configuration";
inline constexpr char16_t kMidiVoices[] = u"Max Voice Count";
inline constexpr char16_t kMidiDrcOn[] = u"DRC On";
inline constexpr char16_t kMidiDrcThreshold[] = u"DRC Threshold";
inline constexpr char16_t kMidiDrcRatio[] = u"DRC Ratio";
inline constexpr char16_t kMidiNormalization[] = u"MIDI Normalization On";
inline constexpr char16_t kMidiSoundBank[] = u"Sound Bank Path";

// HKEY_LOCAL_MACHINE: the screen's rotation in degrees (DWORD).
inline constexpr char16_t kRotationKey[] = u"System\\GDI\\Rotation";
inline constexpr char16_t kRotationAngle[] = u"Angle";

}  // namespace ForeignSetting

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>AppSettingsWizardPage</name>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="56"/>
        <source>Unable to save the application settings: check that the device has free space.</source>
        <translation>Nie można zapisać ustawień aplikacji: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="65"/>
        <source>Application Settings</source>
        <translation>Ustawienia Aplikacji</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="69"/>
        <source>Display Parameters</source>
        <translation>Parametry Wyświetlania</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="75"/>
        <source>Normal</source>
        <translation>Normalny</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="75"/>
        <source>Full Screen</source>
        <translation>Pełny Ekran</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="80"/>
        <source>Window Width</source>
        <translation>Szerokość Okna</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="90"/>
        <source>Window Height</source>
        <translation>Wysokość Okna</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="100"/>
        <source>Log Parameters</source>
        <translation>Parametry Logowania</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="103"/>
        <source>Level</source>
        <translation>Poziom</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="111"/>
        <source>Sink</source>
        <translation>Wyjście</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="121"/>
        <source>File</source>
        <translation>Plik</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="134"/>
        <source>Reset</source>
        <translation>Kasowanie Danych Aplikacji</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="139"/>
        <source>Default</source>
        <translation>Wartości Domyślne Aplikacji</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="144"/>
        <source>Quit</source>
        <translation>Wyjście</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="149"/>
        <source>Save</source>
        <translation>Zapisz</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="155"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="160"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="174"/>
        <source>Are you sure you want to delete all profiles, languages and settings?</source>
        <translation>Czy na pewno wszystkie profile, języki i ustawienia mają zostać usunięte?</translation>
    </message>
</context>
<context>
    <name>CurrentProfileAuthorizationWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="27"/>
        <source>Unable to save the profile: check that the device has free space.</source>
        <translation>Nie można zapisać profilu: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="43"/>
        <source>Authorization</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="46"/>
        <source>User Name</source>
        <translation>Nazwa Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="57"/>
        <source>Password</source>
        <translation>Hasło</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="74"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="79"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileAutoConfigWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="67"/>
        <source>Profile Auto Settings</source>
        <translation>Automatyczna Konfiguracja Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="78"/>
        <source>Detected Controllers:</source>
        <translation>Wykryte Sterowniki:</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="99"/>
        <source>unknown</source>
        <translation>nie znany</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="110"/>
        <source>Credentials</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="115"/>
        <source>Manual Settings</source>
        <translation>Ręczne Ustawienia</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="120"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="126"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileManualConfigWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="15"/>
        <source>Controller Application Settings</source>
        <translation>Ustawienia Aplikacji Sterownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="16"/>
        <source>Application Name</source>
        <translation>Nazwa Aplikacji</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="17"/>
        <source>Service Name</source>
        <translation>Nazwa Usługi</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="18"/>
        <source>Service Version</source>
        <translation>Wersja Usługi</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="19"/>
        <source>Controller Communication Settings</source>
        <translation>Ustawienia Komunikacji Sterownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="20"/>
        <source>Host Name</source>
        <translation>Nazwa Komputera</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="21"/>
        <source>TCP Port</source>
        <translation>Port TCP</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="22"/>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="27"/>
        <source>Communication Timeout [ms]</source>
        <translation>Limit  Czasowy Komunikacji [ms]</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="23"/>
        <source>Communication Interval [ms]</source>
        <translation>Interwał Czasowy Komunikacji [ms]</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="24"/>
        <source>Controller Discovery Settings</source>
        <translation>Mechanizm Wykrywania Sterownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="25"/>
        <source>Query UDP Port</source>
        <translation>Port UDP Zapytań</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="26"/>
        <source>Response UDP Port</source>
        <translation>Port UDP Odpowiedzi</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="28"/>
        <source>User Project Settings</source>
        <translation>Ustawienia Projektu Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="29"/>
        <source>User Project Name</source>
        <translation>Nazwa Projektu Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="30"/>
        <source>User Project Description File</source>
        <translation>Plik Deskryptora Projektu Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="41"/>
        <source>New Profile</source>
        <translation>Nowy Profil</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="60"/>
        <source>A profile named &quot;%1&quot; exists already: choose another name.</source>
        <translation>Profil o nazwie &quot;%1&quot; już istnieje: wybierz inną nazwę.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="67"/>
        <source>Unable to save the profile: choose a name that does not begin with a dot and has no slash or backslash, and check that the device has free space.</source>
        <translation>Nie można zapisać profilu: wybierz nazwę, która nie zaczyna się od kropki i nie zawiera ukośnika ani ukośnika wstecznego, oraz sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="72"/>
        <source>Unable to save the application settings: check that the device has free space.</source>
        <translation>Nie można zapisać ustawień aplikacji: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="81"/>
        <source>Profile Manual Settings</source>
        <translation>Ręczne Ustawienia Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="87"/>
        <source>Profile Name</source>
        <translation>Nazwa Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="133"/>
        <source>Credentials</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="138"/>
        <source>Auto Settings</source>
        <translation>Automatyczne Ustawienia</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="143"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="149"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileProjectUpdateWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="45"/>
        <source>Project Update</source>
        <translation>Aktualizacja Projektu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="62"/>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="88"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="62"/>
        <source>In Progress</source>
        <translation>W Trakcie</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="62"/>
        <source>Canceled</source>
        <translation>Anulowano</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="62"/>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="76"/>
        <source>Update</source>
        <translation>Akutalizuj</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="82"/>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="94"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileSummaryWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="37"/>
        <source>Profile Summary</source>
        <translation>Podsumowanie Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="46"/>
        <source>Profile Name</source>
        <translation>Nazwa Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="65"/>
        <source>Projects:</source>
        <translation>Projekty:</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="91"/>
        <source>Comment</source>
        <translation>Komentaż</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="102"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="108"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>LanguageSettingsWizardPage</name>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="50"/>
        <source>Language Selection</source>
        <translation>Wybór Języka</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="66"/>
        <source>Available Languages:</source>
        <translation>Dostępne Języki:</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="131"/>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="191"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="131"/>
        <source>In Progress</source>
        <translation>W Trakcie</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="131"/>
        <source>Canceled</source>
        <translation>Anulowano</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="131"/>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="143"/>
        <source>Advanced Language Settings</source>
        <translation>Zaawansowane Ustawienia Językowe</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="157"/>
        <source>Languages Package URL</source>
        <translation>URL Paczki Z Językami</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="173"/>
        <source>Update URL</source>
        <translation>Aktualizuj URL</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="198"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="203"/>
        <source>Quit</source>
        <translation>Wyjście</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <location filename="KvGUI/MessageBox.qml" line="47"/>
        <source>Yes</source>
        <translation>Tak</translation>
    </message>
    <message>
        <location filename="KvGUI/MessageBox.qml" line="55"/>
        <source>No</source>
        <translation>Nie</translation>
    </message>
</context>
<context>
    <name>ProfilesManagementWizardPage</name>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="47"/>
        <source>Unable to save the application settings: check that the device has free space.</source>
        <translation>Nie można zapisać ustawień aplikacji: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="65"/>
        <source>Profile Selection:</source>
        <translation>Wybór Profilu:</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="89"/>
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="94"/>
        <source>Export</source>
        <translation>Eksport</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="100"/>
        <source>Edit</source>
        <translation>Edycja</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="107"/>
        <source>Remove</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="113"/>
        <source>New</source>
        <translation>Nowy</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="118"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="128"/>
        <source>Are you sure you want to delete selected profile?</source>
        <translation>Czy na pewno wybrany profil ma zostać usunięty?</translation>
    </message>
</context>
<context>
    <name>WizardPageFrame</name>
    <message>
        <location filename="KvGUI/WizardPageFrame.qml" line="24"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
</TS>

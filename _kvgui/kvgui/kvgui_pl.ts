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
        <location filename="KvGUI/AppSettingsWizardPage.qml" line="175"/>
        <source>Are you sure you want to delete all profiles, languages and settings?</source>
        <translation>Czy na pewno wszystkie profile, języki i ustawienia mają zostać usunięte?</translation>
    </message>
</context>
<context>
    <name>CurrentProfileAuthorizationWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="28"/>
        <source>Unable to save the profile: check that the device has free space.</source>
        <translation>Nie można zapisać profilu: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="44"/>
        <source>Authorization</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="47"/>
        <source>User Name</source>
        <translation>Nazwa Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="58"/>
        <source>Password</source>
        <translation>Hasło</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="75"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAuthorizationWizardPage.qml" line="80"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileAutoConfigWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="70"/>
        <source>Profile Auto Settings</source>
        <translation>Automatyczna Konfiguracja Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="80"/>
        <source>Detected Controllers:</source>
        <translation>Wykryte Sterowniki:</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="101"/>
        <source>unknown</source>
        <translation>nie znany</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="116"/>
        <source>No server answered</source>
        <translation>Żaden serwer nie odpowiedział</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="116"/>
        <source>Searching…</source>
        <translation>Szukanie…</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="122"/>
        <source>Credentials</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="127"/>
        <source>Manual Settings</source>
        <translation>Ręczne Ustawienia</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="132"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileAutoConfigWizardPage.qml" line="138"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileManualConfigWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="16"/>
        <source>Controller Application Settings</source>
        <translation>Ustawienia Aplikacji Sterownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="17"/>
        <source>Application Name</source>
        <translation>Nazwa Aplikacji</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="18"/>
        <source>Service Name</source>
        <translation>Nazwa Usługi</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="19"/>
        <source>Service Version</source>
        <translation>Wersja Usługi</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="20"/>
        <source>Controller Communication Settings</source>
        <translation>Ustawienia Komunikacji Sterownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="21"/>
        <source>Host Name</source>
        <translation>Nazwa Komputera</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="22"/>
        <source>TCP Port</source>
        <translation>Port TCP</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="23"/>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="28"/>
        <source>Communication Timeout [ms]</source>
        <translation>Limit Czasowy Komunikacji [ms]</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="24"/>
        <source>Communication Interval [ms]</source>
        <translation>Interwał Czasowy Komunikacji [ms]</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="25"/>
        <source>Controller Discovery Settings</source>
        <translation>Mechanizm Wykrywania Sterownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="26"/>
        <source>Query UDP Port</source>
        <translation>Port UDP Zapytań</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="27"/>
        <source>Response UDP Port</source>
        <translation>Port UDP Odpowiedzi</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="29"/>
        <source>User Project Settings</source>
        <translation>Ustawienia Projektu Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="30"/>
        <source>User Project Name</source>
        <translation>Nazwa Projektu Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="31"/>
        <source>User Project Description File</source>
        <translation>Plik Deskryptora Projektu Użytkownika</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="120"/>
        <source>Profile Manual Settings</source>
        <translation>Ręczne Ustawienia Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="42"/>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="127"/>
        <source>Profile Name</source>
        <translation>Nazwa Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="49"/>
        <source>Fill in: %1</source>
        <translation>Uzupełnij: %1</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="189"/>
        <source>Credentials</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="194"/>
        <source>Auto Settings</source>
        <translation>Automatyczne Ustawienia</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="199"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileManualConfigWizardPage.qml" line="205"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileProjectUpdateWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="56"/>
        <source>Project Update</source>
        <translation>Aktualizacja Projektu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="57"/>
        <source>The project did not load. %1. Update downloads it again.</source>
        <translation>Projekt nie wczytał się. %1. Aktualizacja pobierze go ponownie.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="91"/>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="124"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="91"/>
        <source>In Progress</source>
        <translation>W Trakcie</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="91"/>
        <source>Canceled</source>
        <translation>Anulowano</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="91"/>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="94"/>
        <source>The server&apos;s project descriptor could not be fetched. %1</source>
        <translation>Nie udało się pobrać opisu projektu z serwera. %1</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="97"/>
        <source>The stored version was installed again.</source>
        <translation>Ponownie zainstalowano zapisaną wersję.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="98"/>
        <source>The stored version could not be installed again.</source>
        <translation>Nie udało się ponownie zainstalować zapisanej wersji.</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="112"/>
        <source>Update</source>
        <translation>Aktualizuj</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="118"/>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileProjectUpdateWizardPage.qml" line="132"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>CurrentProfileSummaryWizardPage</name>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="52"/>
        <source>Profile Summary</source>
        <translation>Podsumowanie Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="62"/>
        <source>Profile Name</source>
        <translation>Nazwa Profilu</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="88"/>
        <source>Projects:</source>
        <translation>Projekty:</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="125"/>
        <source>Comment</source>
        <translation>Komentarz</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="137"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/CurrentProfileSummaryWizardPage.qml" line="143"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>LanguageSettingsWizardPage</name>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="55"/>
        <source>Language Selection</source>
        <translation>Wybór Języka</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="75"/>
        <source>Available Languages:</source>
        <translation>Dostępne Języki:</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="143"/>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="216"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="143"/>
        <source>In Progress</source>
        <translation>W Trakcie</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="143"/>
        <source>Canceled</source>
        <translation>Anulowano</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="143"/>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="155"/>
        <source>Advanced Language Settings</source>
        <translation>Zaawansowane Ustawienia Językowe</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="177"/>
        <source>Languages Package URL</source>
        <translation>URL Paczki Z Językami</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="199"/>
        <source>Update URL</source>
        <translation>Aktualizuj URL</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="223"/>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <location filename="KvGUI/LanguageSettingsWizardPage.qml" line="228"/>
        <source>Quit</source>
        <translation>Wyjście</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <location filename="KvGUI/MessageBox.qml" line="74"/>
        <source>Yes</source>
        <translation>Tak</translation>
    </message>
    <message>
        <location filename="KvGUI/MessageBox.qml" line="82"/>
        <source>No</source>
        <translation>Nie</translation>
    </message>
</context>
<context>
    <name>ProfilesManagementWizardPage</name>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="61"/>
        <source>Unable to save the application settings: check that the device has free space.</source>
        <translation>Nie można zapisać ustawień aplikacji: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="71"/>
        <source>The project of profile &quot;%1&quot; did not load: %2.</source>
        <translation>Projekt profilu &quot;%1&quot; nie wczytał się: %2.</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="86"/>
        <source>Profile Selection:</source>
        <translation>Wybór Profilu:</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="110"/>
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="115"/>
        <source>Export</source>
        <translation>Eksport</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="121"/>
        <source>Edit</source>
        <translation>Edycja</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="128"/>
        <source>Remove</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="134"/>
        <source>New</source>
        <translation>Nowy</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="139"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="KvGUI/ProfilesManagementWizardPage.qml" line="150"/>
        <source>Are you sure you want to delete selected profile?</source>
        <translation>Czy na pewno wybrany profil ma zostać usunięty?</translation>
    </message>
</context>
<context>
    <name>RootPage</name>
    <message>
        <location filename="KvGUI/RootPage.qml" line="89"/>
        <source>Profiles</source>
        <translation>Profile</translation>
    </message>
</context>
<context>
    <name>SettingsWizardPageBase</name>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="52"/>
        <source>New Profile</source>
        <translation>Nowy Profil</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="59"/>
        <source>The profile name is blank: type a name.</source>
        <translation>Nazwa profilu jest pusta: wpisz nazwę.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="61"/>
        <source>The profile name is too long: shorten it.</source>
        <translation>Nazwa profilu jest za długa: skróć ją.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="65"/>
        <source>A profile named &quot;%1&quot; exists already: choose another name.</source>
        <translation>Profil o nazwie &quot;%1&quot; już istnieje: wybierz inną nazwę.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="74"/>
        <source>Unable to save the profile: choose a name that does not begin with a dot and has no slash or backslash, and check that the device has free space.</source>
        <translation>Nie można zapisać profilu: wybierz nazwę, która nie zaczyna się od kropki i nie zawiera ukośnika ani ukośnika wstecznego, oraz sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="77"/>
        <source>Unable to save the application settings: check that the device has free space.</source>
        <translation>Nie można zapisać ustawień aplikacji: sprawdź, czy w urządzeniu jest wolne miejsce.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="90"/>
        <source>(line %1)</source>
        <translation>(wiersz %1)</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="93"/>
        <source>The project descriptor file could not be read: %1.</source>
        <translation>Nie można odczytać pliku deskryptora projektu: %1.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="95"/>
        <source>The project descriptor %1 could not be downloaded.</source>
        <translation>Nie można pobrać deskryptora projektu %1.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="97"/>
        <source>The project descriptor is not well-formed XML: %1</source>
        <translation>Deskryptor projektu nie jest poprawnym dokumentem XML: %1</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="99"/>
        <source>The project descriptor is larger than 1 MiB.</source>
        <translation>Deskryptor projektu jest większy niż 1 MiB.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="101"/>
        <source>The project descriptor holds more markup (&apos;&lt;&apos;) than a descriptor may</source>
        <translation>Deskryptor projektu zawiera więcej znaczników (&apos;&lt;&apos;), niż wolno deskryptorowi</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="103"/>
        <source>The project descriptor holds more attributes (&apos;=&apos;) than a descriptor may</source>
        <translation>Deskryptor projektu zawiera więcej atrybutów (&apos;=&apos;), niż wolno deskryptorowi</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="105"/>
        <source>The project descriptor holds more than 10,000 elements.</source>
        <translation>Deskryptor projektu zawiera ponad 10 000 elementów.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="107"/>
        <source>The project descriptor nests its elements more than 16 levels deep (at %1).</source>
        <translation>Deskryptor projektu zagnieżdża elementy głębiej niż na 16 poziomów (przy %1).</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="110"/>
        <source>The project descriptor has no KvGuiProjects element.</source>
        <translation>Deskryptor projektu nie ma elementu KvGuiProjects.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="112"/>
        <source>The project descriptor&apos;s KvGuiProjects element has no Version.</source>
        <translation>Element KvGuiProjects deskryptora projektu nie ma atrybutu Version.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="114"/>
        <source>The project descriptor is of version &quot;%1&quot;; version 1.0 is read.</source>
        <translation>Deskryptor projektu ma wersję &quot;%1&quot;; odczytywana jest wersja 1.0.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="116"/>
        <source>A project in the project descriptor has no %1 attribute.</source>
        <translation>Projekt w deskryptorze projektu nie ma atrybutu %1.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="118"/>
        <source>The project descriptor could not be read: %1</source>
        <translation>Nie można odczytać deskryptora projektu: %1</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="131"/>
        <source>the page %1 does not exist</source>
        <translation>strona %1 nie istnieje</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="135"/>
        <source>The page %1 does not exist</source>
        <translation>Strona %1 nie istnieje</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="132"/>
        <source>%1, line %2: %3</source>
        <translation>%1, wiersz %2: %3</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="133"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="136"/>
        <source>The page %1 does not load: %2</source>
        <translation>Strona %1 nie wczytuje się: %2</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="378"/>
        <source>The server answered with HTTP status %1.</source>
        <translation>Serwer odpowiedział kodem HTTP %1.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="380"/>
        <source>The server&apos;s host name was not found.</source>
        <translation>Nie znaleziono nazwy hosta serwera.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="382"/>
        <source>The URL does not start with http:// or https://.</source>
        <translation>Adres URL nie zaczyna się od http:// ani https://.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="384"/>
        <source>The server could not be reached.</source>
        <translation>Nie można połączyć się z serwerem.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="386"/>
        <source>The server&apos;s certificate was not accepted.</source>
        <translation>Certyfikat serwera nie został przyjęty.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="388"/>
        <source>The transfer broke off before its end.</source>
        <translation>Transfer urwał się przed końcem.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="390"/>
        <source>The download is larger than allowed.</source>
        <translation>Pobierany plik jest większy niż dozwolono.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="392"/>
        <source>The server stopped sending: timed out.</source>
        <translation>Serwer przestał wysyłać: przekroczono czas.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="394"/>
        <source>The download was canceled.</source>
        <translation>Pobieranie zostało anulowane.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="396"/>
        <source>The download is not a ZIP package.</source>
        <translation>Pobrany plik nie jest paczką ZIP.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="398"/>
        <source>No space left on the device.</source>
        <translation>Brak miejsca na urządzeniu.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="400"/>
        <source>The file could not be written.</source>
        <translation>Nie można zapisać pliku.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="402"/>
        <source>The project descriptor could not be read.</source>
        <translation>Nie można odczytać opisu projektu.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="404"/>
        <source>The project descriptor names no package for this project.</source>
        <translation>Opis projektu nie wskazuje paczki dla tego projektu.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="406"/>
        <source>A translation file in the package is damaged.</source>
        <translation>Plik tłumaczenia w paczce jest uszkodzony.</translation>
    </message>
    <message>
        <location filename="KvGUI/SettingsWizardPageBase.qml" line="408"/>
        <source>The package holds a file that would be written outside its folder.</source>
        <translation>Pakiet zawiera plik, który zostałby zapisany poza jego folderem.</translation>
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

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>logicChartsPage</name>
    <message>
        <location filename="../pages/logicChartsPage.qml" line="27"/>
        <source>Output Value</source>
        <translation>Wartość Wyjściowa</translation>
    </message>
    <message>
        <location filename="../pages/logicChartsPage.qml" line="36"/>
        <source>Source Activity</source>
        <translation>Aktywność Źródła</translation>
    </message>
    <message>
        <location filename="../pages/logicChartsPage.qml" line="63"/>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
</context>
<context>
    <name>logicVisualizationPage</name>
    <message>
        <location filename="../pages/logicVisualizationPage.qml" line="39"/>
        <source>Source Power:</source>
        <translation>Moc Źródła:</translation>
    </message>
    <message>
        <location filename="../pages/logicVisualizationPage.qml" line="53"/>
        <source>Change</source>
        <translation>Zmień</translation>
    </message>
    <message>
        <location filename="../pages/logicVisualizationPage.qml" line="141"/>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../main.qml" line="70"/>
        <source>%1, line %2: %3</source>
        <translation>%1, wiersz %2: %3</translation>
    </message>
    <message>
        <location filename="../main.qml" line="71"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location filename="../main.qml" line="77"/>
        <source>The page %1 does not load: %2</source>
        <translation>Strona %1 nie wczytuje się: %2</translation>
    </message>
</context>
<context>
    <name>mainPage</name>
    <message>
        <location filename="../pages/mainPage.qml" line="31"/>
        <source>Demo Project</source>
        <translation>Projekt Demonstracyjny</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="36"/>
        <source>Korvel kvgui-</source>
        <translation>Korvel kvgui-</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="42"/>
        <source>Profile Informations</source>
        <translation>Informacje o Profilu</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="48"/>
        <source>Communication Statistics</source>
        <translation>Statystyki Komunikacji</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="54"/>
        <source>Logic Visualization</source>
        <translation>Wizualizacja Logiki</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="60"/>
        <source>Logic Charts</source>
        <translation>Wykresy Logiki</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="67"/>
        <source>Language Management</source>
        <translation>Zarządzanie Językami</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="73"/>
        <source>Profiles Management</source>
        <translation>Zarządzanie Profilami</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="79"/>
        <source>Project Update</source>
        <translation>Aktualizacja Projektu</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="85"/>
        <source>Global Application Settings</source>
        <translation>Globalne Ustawienia Aplikacji</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="91"/>
        <source>Authorization</source>
        <translation>Autoryzacja</translation>
    </message>
    <message>
        <location filename="../pages/mainPage.qml" line="97"/>
        <source>Current Profile Settings</source>
        <translation>Ustawienia Bieżącego Profilu</translation>
    </message>
</context>
<context>
    <name>profilePage</name>
    <message>
        <location filename="../pages/profilePage.qml" line="36"/>
        <source>Profile Name:</source>
        <translation>Nazwa Profilu:</translation>
    </message>
    <message>
        <location filename="../pages/profilePage.qml" line="38"/>
        <source>Project Name:</source>
        <translation>Nazwa Projektu:</translation>
    </message>
    <message>
        <location filename="../pages/profilePage.qml" line="40"/>
        <source>Project Version:</source>
        <translation>Wersja Projektu:</translation>
    </message>
    <message>
        <location filename="../pages/profilePage.qml" line="46"/>
        <source>Project Author:</source>
        <translation>Autor Projektu:</translation>
    </message>
    <message>
        <location filename="../pages/profilePage.qml" line="52"/>
        <source>Project Creation Date:</source>
        <translation>Data Utworzenia Projektu:</translation>
    </message>
    <message>
        <location filename="../pages/profilePage.qml" line="68"/>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
</context>
<context>
    <name>statisticsPage</name>
    <message>
        <location filename="../pages/statisticsPage.qml" line="23"/>
        <location filename="../pages/statisticsPage.qml" line="80"/>
        <source>Yes</source>
        <translation>Tak</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="23"/>
        <location filename="../pages/statisticsPage.qml" line="80"/>
        <source>No</source>
        <translation>Nie</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="56"/>
        <source>Communication Status:</source>
        <translation>Stan Komunikacji:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="62"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="63"/>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="64"/>
        <source>Not Read</source>
        <translation>Brak Odczytu</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="76"/>
        <source>Communication Alarm:</source>
        <translation>Alarm Komunikacji:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="84"/>
        <source>Correct Transactions:</source>
        <translation>Poprawne Transakcje:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="86"/>
        <source>Failed Transactions:</source>
        <translation>Nieudane Transakcje:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="89"/>
        <source>Last Correct Transaction:</source>
        <translation>Ostatnia Poprawna Transakcja:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="95"/>
        <source>Last Failed Transaction:</source>
        <translation>Ostatnia Nieudana Transakcja:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="102"/>
        <source>Authorization:</source>
        <translation>Autoryzacja:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="108"/>
        <source>Access Denied</source>
        <translation>Dostęp Zabroniony</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="109"/>
        <source>Access Granted</source>
        <translation>Dostęp Przyznany</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="110"/>
        <source>Not Known</source>
        <translation>Nieznany</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="122"/>
        <source>Read Permission:</source>
        <translation>Prawo Odczytu:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="124"/>
        <source>Write Permission:</source>
        <translation>Prawo Zapisu:</translation>
    </message>
    <message>
        <location filename="../pages/statisticsPage.qml" line="136"/>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
</context>
</TS>

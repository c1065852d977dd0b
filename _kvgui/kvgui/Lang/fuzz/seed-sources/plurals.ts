<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>main</name>
    <message>
        <source>Temperature</source>
        <translation>Temperatura</translation>
    </message>
    <message>
        <source>Open</source>
        <comment>verb</comment>
        <translation>Otwórz</translation>
    </message>
    <message>
        <source>Open</source>
        <comment>adjective</comment>
        <translation>Otwarty</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n plik</numerusform>
            <numerusform>%n pliki</numerusform>
            <numerusform>%n plików</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Open</source>
        <translation>Otwórz ustawienia</translation>
    </message>
</context>
</TS>

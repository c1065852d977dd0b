<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>C</name>
    <message>
        <source>Temperature</source>
        <translation>Temperatura</translation>
    </message>
</context>
<context>
    <name>Page1</name>
    <message>
        <source>Open</source>
        <translation>Otwórz</translation>
    </message>
</context>
<context>
    <name>Plant</name>
    <message>
        <source>Counter</source>
        <translation>Licznik</translation>
    </message>
</context>
<context>
    <name></name>
    <message>
        <source>Set point</source>
        <translation>Nastawa</translation>
    </message>
</context>
</TS>

@ECHO OFF
REM Quorvane Resident Dialer, from drive A:. Copied to another directory,
REM put that directory in the three lines below.
SET QVNK=A:\
IF "%TEMP%"=="" SET TEMP=A:\
A:\QVNLOAD %1 %2 %3 %4

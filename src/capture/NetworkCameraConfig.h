#pragma once

#include <QList>
#include <QString>

class TIniFile;

// One configured network camera: a name the user gave it and the stream's URL
// (RTSP, HTTP MJPEG, or any URL or file FFmpeg can demux), which may hold a
// user name and password.
struct TNetworkCameraEntry {
    QString Name;
    QString Url;
    bool operator==(const TNetworkCameraEntry&) const = default;
};

// The cameras of section "NetworkCameras" ("Count", then "Name1"/"Url1", ...),
// at most as many as there are driver numbers; entries without a URL are left out.
QList<TNetworkCameraEntry> ReadNetworkCameras(const TIniFile& ini);
// Replaces the section in one update of the file. The file holds passwords
// then, so it is made readable by its owner only, before and after the write.
// Raises EkaError when the file cannot be written.
void WriteNetworkCameras(TIniFile& ini, const QList<TNetworkCameraEntry>& cameras);

// Makes FileName readable and writable by its owner only (a file that does
// not exist is left alone).
void ProtectNetworkCameraFile(const QString& fileName);

// The driver description of a network camera: "Network camera: " + Name, in
// the user's language.
QString NetworkCameraDescription(const QString& name);
// Registers the texts above at start, so that each language covers them.
void RegisterNetworkCameraMessages();

// Url with its password replaced by "***" (rtsp://user:***@host/...), for
// every text a user or the error log could see.
QString MaskUrlPassword(const QString& url);
// Url with the password of Previous put in where Url's password is "***", so
// an edited masked URL keeps the stored password.
QString UnmaskUrlPassword(const QString& url, const QString& previous);

// Url as a message or the error log shows it: scheme, host, port and path,
// without user information, query or fragment, which may all hold passwords.
// A file name is returned as it is.
QString DisplayUrl(const QString& url);
// The host name or address of Url; empty for a file.
QString UrlHost(const QString& url);

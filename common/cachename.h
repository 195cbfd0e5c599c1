// The names of the files in the per-user cache folder
// (CAppContext::GetCacheFileDir): one rule for every kind of file kept there,
// so that no two files share a name unless they are the same kind of file of
// the same key, whatever text the cloud (print numbers) or the user (file
// names) brings.  Every writer and every reader of the folder (the job cache,
// stamping, posters, thumbnails, the preview copies of documents, the clean-up
// of what a killed run left) builds its names here.
//
// A name is  <tag><field>[-<field>]...<extension>  where
//  - a field is its text when that is a plain name (1 to 64 ASCII letters,
//    digits or "_"), else "+" followed by the SHA-256 of the text's code
//    points (64 lower-case hexadecimal digits), so that no field holds "/",
//    ".", "-", "@" or "+" of its own, and a text that merely looks like a
//    hash is still a plain name, never another text's hashed field;
//  - the tag ("" or a word followed by "@") and the extension say the kind:
//
//     JobDocument     <print no>[-<template id>]... ".zarixpdf"
//                     (P123.zarixpdf, P123-7-9.zarixpdf)
//     JobThumbnail    <print no> ".thumb"                  (P123.thumb)
//     PosterImage     "poster@" <printer id> ".png"        (poster@5.png)
//     PosterDocument  "poster@" <printer id> ".zarixpdf"   (poster@5.zarixpdf)
//     DocumentCopy    "copy@" <file stem>-<key>[-<key>]... ".zarixpdf"
//                     (copy@b-5f3.zarixpdf, copy@b-7-9.zarixpdf)
//
// Reading a name back (the extension, the tag up to "@", the fields between
// "-") gives the kind, the key and the parts again, so two different
// (kind, key, parts) never give one name (a hashed field relies on SHA-256
// having no known collisions).  A name is always one path element: never
// empty, ".", "..", and never holding "/" or NUL, so that it stays inside the
// folder it is joined to.  Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class CacheFileKind {
    JobDocument,     // a cloud job's document; parts: the ids of the templates stamped on it, in order
    JobThumbnail,    // the first-page picture of a print number's document
    PosterImage,     // a printer's QR-code poster as downloaded; key: the printer's id
    PosterDocument,  // the poster made a PDF to print
    DocumentCopy,    // a stamped copy of a local document; key: its file stem, parts: the copy's keys
};

// The file name (no folder) of the kind for key and parts; empty only when
// the hash of a field that needs one cannot be computed (the system's
// crypto library refuses SHA-256).
std::wstring CacheFileName(CacheFileKind kind, std::wstring_view key,
                           const std::vector<std::wstring>& parts = {});

// folder (ending in "/") followed by CacheFileName; empty when either is.
std::wstring CacheFilePath(const std::wstring& folder, CacheFileKind kind, std::wstring_view key,
                           const std::vector<std::wstring>& parts = {});

// Whether name is one that CacheFileName gives for the kind (of any key and
// parts).  Pure.
bool IsCacheFileName(CacheFileKind kind, std::wstring_view name);

// name, a name of the kind (IsCacheFileName), with one more part: what
// CacheFileName gives for its key and parts followed by part, so that
// copies of copies chain ("copy@b-7.zarixpdf", then "copy@b-7-9.zarixpdf").
// Empty for a name that is not of the kind.
std::wstring CacheFileNameWithPart(CacheFileKind kind, std::wstring_view name, const std::wstring& part);

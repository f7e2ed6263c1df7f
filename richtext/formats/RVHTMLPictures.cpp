// Picture files beside HTML pages: numbered names from a prefix, pictures converted to JPEG (JPEG
// pictures and animated GIFs keep their bytes), the host's hooks, and the page background.
//
// Files are created without following symbolic links and only when no file of the name exists; a name
// that appears between choosing it and creating it is skipped like one that existed. Overwriting (with
// the override option) opens only a regular file that has write permission.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/graphics/GIFImage.h"
#include "platform/graphics/ImageList.h"
#include "platform/graphics/PictureConverter.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVError.h"

namespace brimlow {

namespace {

enum class TFileState { Missing, Writable, Other };

TFileState StateOf(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT ? TFileState::Missing : TFileState::Other;
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return TFileState::Writable;
    return TFileState::Other;
}

// Writes bytes into a new file (or, when overwrite, a regular file that exists). False when the name is
// taken meanwhile (or is a link); raises EFCreateError for other failures.
bool WriteNewFile(const std::string& name, std::string_view bytes, bool overwrite) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : (O_CREAT | O_EXCL));
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST || errno == ELOOP || (overwrite && errno == ENOENT)) return false;
        throw EFCreateError((("Cannot create file \"" + name + "\". ") + std::strerror(errno)).c_str());
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            throw EFCreateError((("Cannot write file \"" + name + "\". ") + std::strerror(e)).c_str());
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) throw EFCreateError((("Cannot write file \"" + name + "\". ") + std::strerror(errno)).c_str());
    return true;
}

std::string StreamBytes(const TGraphic& graphic) {
    TMemoryStream m;
    graphic.SaveToStream(m);
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// The bytes of the picture file and its extension: for HTML a JPEG picture's own bytes, and an animated
// GIF's (a JPEG would lose its frames and transparency); else the picture on a bitmap (JPEG for HTML,
// the bitmap itself otherwise). Empty when the picture cannot be converted here.
std::string PictureFileBytes(const TGraphic& graphic, bool html, TColor backColor, const char16_t*& ext) {
    ext = html ? u".jpg" : u".bmp";
    if (graphic.Empty()) return {};
    if (html && dynamic_cast<const TJPEGImage*>(&graphic)) return StreamBytes(graphic);
    TPictureConverter* converter = PictureConverter();
    if (html && converter && dynamic_cast<const TGIFImage*>(&graphic) && converter->Animated(graphic)) {
        ext = u".gif";
        return StreamBytes(graphic);
    }
    std::unique_ptr<TBitmap> bitmap;
    if (const auto* source = dynamic_cast<const TBitmap*>(&graphic)) {
        bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(*source);
    } else if (converter) {
        bitmap = converter->DrawOnBitmap(graphic, backColor == clNone ? TColor(0xFFFFFF) : ColorToRGB(backColor));
    }
    if (!bitmap) return {};
    if (!html) return StreamBytes(*bitmap);
    if (!converter) return {};
    std::unique_ptr<TJPEGImage> jpeg = converter->EncodeJPEG(*bitmap);
    return jpeg ? StreamBytes(*jpeg) : std::string();
}

} // namespace

String TCustomRVData::GetNextFileName(StringView imagesPrefix, StringView path, StringView ext, int& imgSaveNo,
                                      bool overrideFiles) {
    const String base = !imagesPrefix.empty() && imagesPrefix[0] == u'/' ? String(imagesPrefix)
                                                                          : String(path) + String(imagesPrefix);
    for (;;) {
        if (imgSaveNo == INT_MAX) throw ERaveDoveError("No free picture file name");
        ++imgSaveNo;
        String candidate = base + Utf8ToUtf16(std::to_string(imgSaveNo)) + String(ext);
        const TFileState state = StateOf(Utf16ToUtf8(candidate));
        if (state == TFileState::Missing || (overrideFiles && state == TFileState::Writable)) return candidate;
    }
}

String TCustomRVData::SavePicture(TRVSaveFormat saveFormat, StringView imgSavePrefix, StringView path, int& imgSaveNo,
                                  bool overrideFiles, TColor currentFileColor, const TGraphic& graphic) {
    const bool html = saveFormat == TRVSaveFormat::rvsfHTML;
    const char16_t* ext = nullptr;
    const std::string bytes = PictureFileBytes(graphic, html, currentFileColor, ext);
    if (bytes.empty()) {
        if (!graphic.Empty()) PictureNotSaved(graphic, saveFormat);
        return {};
    }
    for (;;) {
        const String fileName = GetNextFileName(imgSavePrefix, path, ext, imgSaveNo, overrideFiles);
        const std::string name = Utf16ToUtf8(fileName);
        const bool overwrite = StateOf(name) == TFileState::Writable;
        if (WriteNewFile(name, bytes, overwrite)) return ExtractFilePath(imgSavePrefix) + ExtractFileName(fileName);
    }
}

String TCustomRVData::DoSavePicture(TRVSaveFormat saveFormat, StringView imgSavePrefix, StringView path,
                                    int& imgSaveNo, bool overrideFiles, TColor currentFileColor,
                                    const TGraphic& graphic) {
    String location;
    bool doDefault = true;
    SaveImage2(graphic, saveFormat, path, imgSavePrefix, imgSaveNo, location, doDefault);
    if (doDefault)
        location = SavePicture(saveFormat, imgSavePrefix, path, imgSaveNo, overrideFiles, currentFileColor, graphic);
    return location;
}

String TCustomRVData::SaveBackgroundToHTML(const TBitmap& bitmap, TColor color, StringView path,
                                           StringView imagesPrefix, int& imgSaveNo, TRVSaveOptions options) {
    String location;
    bool doDefault = true;
    HTMLSaveImage(this, -1, path, color, location, doDefault);
    if (doDefault)
        location = BackslashesToSlashes(DoSavePicture(TRVSaveFormat::rvsfHTML, imagesPrefix, path, imgSaveNo,
                                                      options.Contains(TRVSaveOption::rvsoOverrideImages), color,
                                                      bitmap));
    return location;
}

String SaveBulletImageHTML(const TCustomImageList* imageList, int32_t imageIndex, const TGraphic* graphic,
                           TRVHTMLBullets* bullets, TRVSaveOptions saveOptions, StringView path,
                           StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor, TCustomRVData& rvData) {
    if (!graphic && !imageList) return {};
    if (bullets)
        for (int i = 0; i < bullets->Count(); ++i) {
            const TRVHTMLBulletInfo* b = bullets->Items(i);
            if (b->ImageList == imageList && b->ImageIndex == imageIndex && b->BackColor == currentFileColor &&
                b->Graphic == graphic)
                return b->FileName;
        }
    const TGraphic* image = graphic ? graphic : imageList->Image(imageIndex);
    if (!image || image->Empty()) return {};
    // The image on a bitmap of its size filled with the page's colour, so that its transparent parts
    // show that colour in any viewer.
    std::unique_ptr<TBitmap> onBack;
    if (TPictureConverter* converter = PictureConverter())
        onBack = converter->DrawOnBitmap(*image, currentFileColor == clNone ? TColor(0xFFFFFF) : ColorToRGB(currentFileColor));
    const TGraphic& saved = onBack ? static_cast<const TGraphic&>(*onBack) : *image;
    String fileName = BackslashesToSlashes(rvData.DoSavePicture(TRVSaveFormat::rvsfHTML, imgSavePrefix, path, imgSaveNo,
                                                                saveOptions.Contains(TRVSaveOption::rvsoOverrideImages),
                                                                currentFileColor, saved));
    if (bullets && !fileName.empty()) {
        auto info = std::make_unique<TRVHTMLBulletInfo>();
        info->FileName = fileName;
        info->ImageList = imageList;
        info->ImageIndex = imageIndex;
        info->BackColor = currentFileColor;
        info->Graphic = graphic;
        bullets->Add(std::move(info));
    }
    return fileName;
}

} // namespace brimlow

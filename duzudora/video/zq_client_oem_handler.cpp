/*
 * Keeps the named texts, colours, pictures and sounds that give the client its look, and converts
 * them to and from a nested data container. A handler creates its lists, fills them from a
 * container or an encrypted file, then draws its logo. Each picture keeps its encoded bytes beside
 * what Decode makes of them, so saving writes the original bytes. Getters hand out pointers that
 * the handler still owns. At the end stands one shared handler, made on first request under a
 * lock.
 */
#include "duzudora/video/zq_client_oem_handler.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "duzudora/core/format.h"
#include "duzudora/core/program_folder.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_keys.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/platform/vcl/dialogs.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace fs = std::filesystem;

// Read whenever a company logo is loaded and when the shared handler is created; a later change
// does not reload either.
std::string ClientDataFolder = ProgramFolder() + "Data";

namespace {

std::string LowerCase(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return AText;
}

// Raises EReadError when the file cannot be read.
std::vector<uint8_t> ReadFileBytes(const fs::path& AFileName) {
  std::ifstream file(AFileName, std::ios::binary);
  if (!file) throw EReadError("Cannot open file \"" + AFileName.string() + "\"");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EReadError("Cannot read file \"" + AFileName.string() + "\"");
  // The limit is 2147483647 bytes, so the length of an accepted file fits an int32_t.
  if (bytes.size() > size_t(INT32_MAX)) throw EReadError("File too large \"" + AFileName.string() + "\"");
  return bytes;
}

// The nested container of that name; null when there is none (the reader
// would add one to the caller's data).
IZQDataPtr Nested(const IZQDataPtr& AData, const std::string& AName) {
  return AData->Exists(AName) ? AData->ReadZQData(AName) : nullptr;
}

bool FileExists(const std::string& AFileName) {
  // The error_code overload reports trouble as false instead of throwing. A directory gives false
  // as well.
  std::error_code error;
  return !AFileName.empty() && fs::is_regular_file(fs::path(AFileName), error);
}

}  // namespace

// ---------------------------------------------------------------- TZQPicture

TZQClientOEMHandler::TZQPicture::TZQPicture(TZQClientOEMHandler* AHandler, const IZQDataPtr& AData)
    : FHandler(AHandler) {
  LoadFromZQData(AData);
}

TZQClientOEMHandler::TZQPicture::TZQPicture(TZQClientOEMHandler* AHandler, const std::string& AName,
                                            const std::string& AFileName)
    : FName(AName), FHandler(AHandler), FExtension(fs::path(AFileName).extension().string()) {
  try {
    FStream = std::make_unique<TZQByteStream>(ReadFileBytes(AFileName));
    Decode();
  } catch (const Exception&) {
    // Name and extension stay, so a file that cannot be read still gives a picture, only one
    // without stream, bitmap or icon.
    FStream.reset();
  }
}

TZQClientOEMHandler::TZQPicture::~TZQPicture() = default;

IZQDataPtr TZQClientOEMHandler::TZQPicture::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteBoolean("CheckResOnReplace", FCheckResOnReplace);
  data->WriteString("Name", FName);
  data->WriteText("Extension", Utf8ToUtf16(FExtension));
  if (FStream) {
    // The encoded bytes are stored as they were loaded, so saving and loading again costs no
    // quality, and a picture that could not be decoded is kept too.
    data->WriteRawData("Data", FStream->Bytes());
    FStream->SetPosition(0);
  } else {
    data->WriteRawData("Data", std::span<const uint8_t>());
  }
  return data;
}

void TZQClientOEMHandler::TZQPicture::LoadFromZQData(const IZQDataPtr& AData) {
  // Old content goes first, so null data or a failed read leaves an empty picture and not a mix of
  // old and new.
  FBitmap.reset();
  FIcon.reset();
  FStream.reset();
  FResolution = TPoint{};
  if (!AData) return;
  try {
    FCheckResOnReplace = AData->ReadBoolean("CheckResOnReplace", false);
    FName = AData->ReadString("Name", "");
    FExtension = Utf16ToUtf8(AData->ReadText("Extension", u""));
    // For this name, compared without case, a CompanyLogo.jpg in the data folder takes the place
    // of the stored picture. Its bytes are then what SaveToZQData writes.
    if (LowerCase(FName) == "companylogo") {
      const fs::path logo = fs::path(ClientDataFolder) / "Display" / "CompanyLogo.jpg";
      std::error_code error;
      if (fs::is_regular_file(logo, error)) {
        try {
          FStream = std::make_unique<TZQByteStream>(ReadFileBytes(logo));
          // Set only after the read succeeded. If the read raises, the stored extension must
          // survive, because the stored bytes are used instead and Decode picks the decoder by
          // extension.
          FExtension = ".jpg";
        } catch (const Exception& e) {
          LogDebugMessage("Company logo not read: " + e.Message());
        }
      }
    }
    if (!FStream) FStream = std::make_unique<TZQByteStream>(AData->ReadRawData(std::string("Data")));
    Decode();
  } catch (const Exception&) {
    FStream.reset();
  }
}

// The extension alone chooses the decoder; the bytes are not probed. An unknown extension or a
// decoding error leaves no bitmap, but the stream stays available through GetImageStream.
void TZQClientOEMHandler::TZQPicture::Decode() {
  FBitmap.reset();
  FIcon.reset();
  FResolution = TPoint{};
  if (!FStream) return;
  const std::string extension = LowerCase(FExtension);
  const bool force = FHandler && FHandler->FForceCreateBitmap;
  FStream->SetPosition(0);
  try {
    if (extension == ".bmp") {
      // Loaded into a local first, so FBitmap never holds a bitmap whose loading failed.
      auto bitmap = std::make_unique<TBitmap>();
      LoadBitmapFromStream(*bitmap, *FStream);
      FBitmap = std::move(bitmap);
    } else if (extension == ".ico") {
      try {
        auto icon = std::make_unique<TIcon>();
        icon->LoadFromStream(*FStream);
        FIcon = std::move(icon);
      } catch (const Exception&) {
        // An unreadable icon is treated as no icon, and the resolution stays 0x0.
        FIcon.reset();
      }
      if (FIcon) {
        // Taken from the icon itself, since a bitmap is drawn from it only when the handler forces
        // bitmaps.
        FResolution = TPoint{FIcon->Width(), FIcon->Height()};
        if (force) {
          auto bitmap = std::make_unique<TBitmap>();
          bitmap->SetPixelFormat(TPixelFormat::pf32bit);
          bitmap->SetSize(FIcon->Width(), FIcon->Height());
          FIcon->DrawOn(*bitmap, 0, 0);
          FBitmap = std::move(bitmap);
        }
      }
    } else if (extension == ".jpg" || extension == ".jpeg") {
      TJPEGImage jpeg;
      jpeg.LoadFromStream(*FStream);
      auto bitmap = std::make_unique<TBitmap>();
      jpeg.AssignTo(*bitmap);
      FBitmap = std::move(bitmap);
    } else if (extension == ".dds") {
      DecodeDDS(FStream->Bytes());
    }
    // A .dds picture without a forced bitmap skips this and keeps the resolution that DecodeDDS
    // read.
    if (FBitmap) FResolution = TPoint{FBitmap->Width(), FBitmap->Height()};
  } catch (const Exception&) {
    FBitmap.reset();
  }
  // The decoders have moved the position, and the next reader expects to start at the first byte.
  FStream->SetPosition(0);
}

void TZQClientOEMHandler::TZQPicture::DecodeDDS(const std::vector<uint8_t>& ABytes) {
  const bool force = FHandler && FHandler->FForceCreateBitmap;
  // Without forced bitmaps only the image header is examined. This gives the resolution and needs
  // no device.
  if (!force) {
    D3DXIMAGE_INFO info;
    if (D3DXGetImageInfoFromFileInMemory(ABytes.data(), uint32_t(ABytes.size()), &info) >= 0)
      FResolution = TPoint{int32_t(info.Width), int32_t(info.Height)};
    return;
  }
  // The bitmap comes through a texture of the main device; without one there
  // is none. Its levels are render targets: the device copies texture levels
  // out only from those.
  if (!MainDirectX || !MainDirectX->D3DDevice()) return;
  IDirect3DTexture9* texture = nullptr;
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
      MainDirectX->D3DDevice(), ABytes.data(), uint32_t(ABytes.size()), D3DX_DEFAULT, D3DX_DEFAULT,
      D3DX_DEFAULT, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
      nullptr, nullptr, &texture);
  if (hr < 0 || !texture) {
    // A call that succeeds but hands back no texture has no error code of its own, so E_FAIL is
    // logged.
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return;
  }
  IDirect3DSurface9* level = nullptr;
  if (texture->GetSurfaceLevel(0, &level) >= 0 && level) {
    D3DSURFACE_DESC desc;
    level->GetDesc(&desc);
    FBitmap = MainDirectX->CreateBitmapFromSurface(level, int32_t(desc.Width), int32_t(desc.Height));
    // GetSurfaceLevel added a reference, which has to be given back besides the texture's own.
    level->Release();
  }
  texture->Release();
}

// ---------------------------------------------------------------- TZQClientOEMHandler

TZQClientOEMHandler::TZQClientOEMHandler(const std::string& AFileName, bool AForceCreateBitmap)
    : FForceCreateBitmap(AForceCreateBitmap) {
  // The lists must exist before loading, which begins by clearing them. A missing file leaves them
  // empty.
  CreateLists();
  if (FileExists(AFileName)) {
    try {
      LoadFromZQData(LoadZQDataFromEncryptedFile(AFileName, DataKeyPair()));
    } catch (const Exception& e) {
      // The display falls back on its built-in look.
      LogDebugMessage("Display resources not loaded from " + AFileName + ": " + e.Message());
      // Loading an empty container clears whatever was added before the error, so no partial set
      // of resources remains.
      LoadFromZQData(CreateZQData());
    }
  }
  CreateLogo();
}

TZQClientOEMHandler::TZQClientOEMHandler(const IZQDataPtr& AData, bool AForceCreateBitmap)
    : FForceCreateBitmap(AForceCreateBitmap) {
  CreateLists();
  // Null data is ignored by the load and leaves the new lists empty.
  LoadFromZQData(AData);
  CreateLogo();
}

TZQClientOEMHandler::~TZQClientOEMHandler() = default;

void TZQClientOEMHandler::CreateLists() {
  FTexts = std::make_shared<TZQList<std::string, std::string>>();
  // The otOwner lists take over the raw pointers added to them, which is why the adding methods
  // release their unique_ptr afterwards. Texts and colours are held by value.
  FSounds = std::make_shared<TZQObjectList<std::string, TZQByteStream*>>(otOwner);
  FColors = std::make_shared<TZQList<std::string, TColor>>();
  FPictures = std::make_shared<TZQObjectList<std::string, TZQPicture*>>(otOwner);
}

void TZQClientOEMHandler::CreateLogo() {
  FLogo = CreateTextBitmap(u" Veltrano Video System 4", 0xFFFFFF, 0xFF000000u, 0xFF000000u, 0xFF0000FFu, 0, 0,
                           TSize{1280, 32}, 18, 0, 2);
}

TZQClientOEMHandler::TZQPicture* TZQClientOEMHandler::FindPicture(const std::string& AName) {
  TZQPicture* picture = nullptr;
  return FPictures->TryGetObject(AName, picture) ? picture : nullptr;
}

TZQClientOEMHandler::TZQPicture* TZQClientOEMHandler::GetPictureByIndex(int32_t AIndex) {
  // An index outside 0 to count - 1 gives null, so GetImageByIndex needs no check of its own.
  return AIndex >= 0 && AIndex < FPictures->GetCount() ? FPictures->GetObject(AIndex) : nullptr;
}

void TZQClientOEMHandler::ClearColors() {
  // The splitter colour has to be saved under its second name before the loop overwrites it.
  AddColor("OldSplitter", GetColor("Splitter"));
  // Passing the same name twice changes only the colour, and a name that is not in the list is
  // skipped.
  for (const char* name : {"Footer", "Splitter", "MainLightColor"}) ChangeColor(name, name, ClearColor);
}

void TZQClientOEMHandler::AddText(const std::string& AName, const std::string& AText) {
  FTexts->AddObject(AName, AText);
}

void TZQClientOEMHandler::AddColor(const std::string& AName, TColor AColor) {
  FColors->AddObject(AName, AColor);
}

void TZQClientOEMHandler::AddSound(const std::string& AName, const std::string& AFileName) {
  // A missing file is ignored without a word, whereas one that exists but cannot be read raises
  // EReadError.
  if (!FileExists(AFileName)) return;
  auto stream = std::make_unique<TZQByteStream>(ReadFileBytes(AFileName));
  FSounds->AddObject(AName, stream.get());
  // Released only after the list has taken the pointer; if AddObject raises, the stream is still
  // freed here.
  stream.release();
}

void TZQClientOEMHandler::AddPicture(const std::string& AName, const std::string& AFileName) {
  // The constructor swallows read errors, so an entry is added even when the file gives no
  // picture.
  auto picture = std::make_unique<TZQPicture>(this, AName, AFileName);
  FPictures->AddObject(AName, picture.get());
  picture.release();
}

void TZQClientOEMHandler::RemoveText(const std::string& AName) { FTexts->Remove(AName); }
void TZQClientOEMHandler::RemoveColor(const std::string& AName) { FColors->Remove(AName); }
void TZQClientOEMHandler::RemoveSound(const std::string& AName) { FSounds->Remove(AName); }
void TZQClientOEMHandler::RemovePicture(const std::string& AName) { FPictures->Remove(AName); }

void TZQClientOEMHandler::RemovePictureByIndex(int32_t AIndex) {
  if (AIndex >= 0 && AIndex < FPictures->GetCount()) FPictures->Delete(AIndex);
}

std::string TZQClientOEMHandler::GetText(const std::string& AName) {
  std::string text;
  FTexts->TryGetObject(AName, text);
  return text;
}

TColor TZQClientOEMHandler::GetColor(const std::string& AName) {
  TColor color = 0;
  FColors->TryGetObject(AName, color);
  return color;
}

TIcon* TZQClientOEMHandler::GetIcon(const std::string& AName) {
  TZQPicture* picture = FindPicture(AName);
  // The icon belongs to the picture and must not be used after that picture is removed, replaced
  // or reloaded.
  return picture ? picture->Icon() : nullptr;
}

TBitmap* TZQClientOEMHandler::GetImage(const std::string& AName) {
  TZQPicture* picture = FindPicture(AName);
  // Null also for a known .ico or .dds picture when the handler does not force bitmaps, since
  // Decode makes none for them then.
  return picture ? picture->Bitmap() : nullptr;
}

TZQByteStream* TZQClientOEMHandler::GetSoundStream(const std::string& AName) {
  TZQByteStream* stream = nullptr;
  return FSounds->TryGetObject(AName, stream) ? stream : nullptr;
}

TZQByteStream* TZQClientOEMHandler::GetImageStream(const std::string& AName) {
  TZQPicture* picture = FindPicture(AName);
  // These are the encoded file bytes, not pixels, and they are there even when decoding failed.
  return picture ? picture->Stream() : nullptr;
}

bool TZQClientOEMHandler::GetPictureResCheck(const std::string& AName) {
  TZQPicture* picture = FindPicture(AName);
  return picture && picture->CheckResOnReplace();
}

TSize TZQClientOEMHandler::GetImageStreamSize(const std::string& AName) {
  TZQPicture* picture = FindPicture(AName);
  // 0x0 stands for an unknown name as well as for a picture whose size could not be determined.
  if (!picture) return TSize{};
  return TSize{picture->Resolution().X, picture->Resolution().Y};
}

TBitmap* TZQClientOEMHandler::GetImageByIndex(int32_t AIndex) {
  TZQPicture* picture = GetPictureByIndex(AIndex);
  return picture ? picture->Bitmap() : nullptr;
}

void TZQClientOEMHandler::SetPictureResCheck(const std::string& AName, bool AResCheck) {
  if (TZQPicture* picture = FindPicture(AName)) picture->SetCheckResOnReplace(AResCheck);
}

void TZQClientOEMHandler::AssignImage(TImage* AImage, const std::string& AName) {
  TBitmap* bitmap = GetImage(AName);
  // Without a decoded bitmap of that name the control keeps the image it has.
  if (AImage && bitmap) AssignBitmap(AImage->Bitmap(), *bitmap);
}

void TZQClientOEMHandler::SetBaseFooterAndLogo(TJvFooter* AFooter, TImage* AImage) {
  if (AFooter) {
    AFooter->ParentBackground = false;
    AFooter->Color = clBtnFace;
  }
  AssignImage(AImage, "CompanyHeader32");
}

void TZQClientOEMHandler::ChangeText(const std::string& AOldName, const std::string& ANewName,
                                     const std::string& AText) {
  int32_t index = 0;
  if (!FTexts->Find(AOldName, index)) return;
  // The entry is renamed at its index, so it keeps its place in the list. No check is made here
  // that the new name is free; TestTextNameValid answers that.
  FTexts->SetItem(index, ANewName);
  FTexts->SetObject(index, AText);
}

void TZQClientOEMHandler::ChangeColor(const std::string& AOldName, const std::string& ANewName,
                                      TColor AColor) {
  int32_t index = 0;
  if (!FColors->Find(AOldName, index)) return;
  FColors->SetItem(index, ANewName);
  FColors->SetObject(index, AColor);
}

void TZQClientOEMHandler::ChangeSound(const std::string& AName, const std::string& AFileName) {
  int32_t index = 0;
  // Both checks come before the read, so the old sound stays when the name or the file is missing,
  // and also when reading raises.
  if (!FSounds->Find(AName, index) || !FileExists(AFileName)) return;
  auto stream = std::make_unique<TZQByteStream>(ReadFileBytes(AFileName));
  FSounds->SetObject(index, stream.get());
  stream.release();
}

void TZQClientOEMHandler::ChangeSoundName(const std::string& AOldName, const std::string& ANewName) {
  int32_t index = 0;
  if (FSounds->Find(AOldName, index)) FSounds->SetItem(index, ANewName);
}

void TZQClientOEMHandler::ChangePictureName(const std::string& AOldName, const std::string& ANewName) {
  int32_t index = 0;
  if (!FPictures->Find(AOldName, index)) return;
  FPictures->SetItem(index, ANewName);
  // The picture carries its own copy of the name, and that copy is what gets saved and becomes the
  // list key on loading. Both must change together or the new name would be lost.
  FPictures->GetObject(index)->SetName(ANewName);
}

void TZQClientOEMHandler::ChangePicture(const std::string& AName, const std::string& AFileName,
                                        bool ACheckResIfNeed) {
  int32_t index = 0;
  if (!FPictures->Find(AName, index)) return;
  TZQPicture* old = FPictures->GetObject(index);
  // The replacement is decoded before the old picture is touched, because its resolution is needed
  // for the comparison.
  auto picture = std::make_unique<TZQPicture>(this, AName, AFileName);
  // An old 256x64 picture with the check set refuses a new one of 128x64. A file that could not be
  // decoded has 0x0 and is refused as well.
  if (ACheckResIfNeed && old->CheckResOnReplace() && !(old->Resolution() == picture->Resolution())) {
    MessageDlg(Format("Replace denied! You must set the same resolution image. (%dx%d)",
                      {old->Resolution().X, old->Resolution().Y}),
               TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
    // The new picture is freed by its unique_ptr and the old one stays in the list.
    return;
  }
  // The flags must be copied before Delete, which ends the list's hold on the old picture.
  picture->AssignFlags(*old);
  FPictures->Delete(index);
  // Inserted at the old index so that index-based access still finds the picture in the same
  // place.
  FPictures->InsertObject(index, AName, picture.get());
  picture.release();
}

// Valid means only that the name is not taken yet; an empty name is not treated specially.
bool TZQClientOEMHandler::TestTextNameValid(const std::string& AName) { return !FTexts->Contains(AName); }
bool TZQClientOEMHandler::TestColorNameValid(const std::string& AName) { return !FColors->Contains(AName); }
bool TZQClientOEMHandler::TestSoundNameValid(const std::string& AName) { return !FSounds->Contains(AName); }
bool TZQClientOEMHandler::TestPictureNameValid(const std::string& AName) {
  return !FPictures->Contains(AName);
}

IZQDataPtr TZQClientOEMHandler::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  // One item per name: lookups take the first entry, so that one is kept.
  IZQDataPtr texts = data->WriteZQData("Texts");
  for (const auto& entry : FTexts->GetItems())
    if (!texts->Exists(entry)) texts->WriteText(entry, Utf8ToUtf16(GetText(entry)));
  IZQDataPtr colors = data->WriteZQData("Colors");
  for (const auto& entry : FColors->GetItems())
    if (!colors->Exists(entry)) colors->WriteInteger(entry, int32_t(GetColor(entry)));
  IZQDataPtr pictures = data->WriteZQData("Pictures");
  // Pictures and sounds are stored as items that carry their name inside, so unlike texts and
  // colours, entries with equal names are all written.
  for (TZQPicture* picture : FPictures->GetObjects()) pictures->AddZQData(picture->SaveToZQData());
  IZQDataPtr sounds = data->WriteZQData("Sounds");
  for (int32_t i = 0; i < FSounds->GetCount(); ++i) {
    IZQDataPtr sound = sounds->AddZQData();
    sound->WriteString("Name", FSounds->GetItem(i));
    TZQByteStream* stream = FSounds->GetObject(i);
    sound->WriteRawData("Data",
                        stream ? std::span<const uint8_t>(stream->Bytes()) : std::span<const uint8_t>());
  }
  return data;
}

void TZQClientOEMHandler::LoadFromZQData(const IZQDataPtr& AData) {
  // Null data leaves the current content alone, while an empty container clears it.
  if (!AData) return;
  FTexts->Clear();
  FColors->Clear();
  FPictures->Clear();
  FSounds->Clear();
  // A section that is absent from the data simply leaves its list empty.
  if (IZQDataPtr texts = Nested(AData, "Texts"))
    for (int32_t i = 0; i < texts->GetCount(); ++i)
      AddText(texts->GetName(i), Utf16ToUtf8(texts->ReadText(i)));
  if (IZQDataPtr colors = Nested(AData, "Colors"))
    for (int32_t i = 0; i < colors->GetCount(); ++i)
      AddColor(colors->GetName(i), TColor(colors->ReadInteger(i)));
  if (IZQDataPtr pictures = Nested(AData, "Pictures"))
    for (int32_t i = 0; i < pictures->GetCount(); ++i) {
      // The handler is passed along so that Decode can see FForceCreateBitmap, which the
      // constructors set before any loading.
      auto picture = std::make_unique<TZQPicture>(this, pictures->ReadZQData(i));
      // The key comes from the picture after loading, so it matches the name SaveToZQData will
      // write. A picture that failed to load is still listed.
      FPictures->AddObject(picture->Name(), picture.get());
      picture.release();
    }
  if (IZQDataPtr sounds = Nested(AData, "Sounds"))
    for (int32_t i = 0; i < sounds->GetCount(); ++i) {
      // The guard is per sound, so one bad item does not stop those after it.
      try {
        IZQDataPtr sound = sounds->ReadZQData(i);
        auto stream = std::make_unique<TZQByteStream>(sound->ReadRawData(std::string("Data")));
        FSounds->AddObject(sound->ReadString("Name", ""), stream.get());
        stream.release();
      } catch (const Exception&) {
        // A sound that cannot be read is left out.
      }
    }
}

// ---------------------------------------------------------------- process-wide handler

namespace {

struct TProcessHandler {
  std::mutex Lock;
  std::unique_ptr<TZQClientOEMHandler> Handler;
};

TProcessHandler& ProcessHandler() {
  // Created on first call, so the handler can be requested while other statics are still being
  // initialised.
  static TProcessHandler handler;
  return handler;
}

}  // namespace

TZQClientOEMHandler* GetClientOEMHandler() {
  TProcessHandler& p = ProcessHandler();
  // Held during construction too, so threads that ask at the same time wait for one handler
  // instead of loading the file twice.
  std::lock_guard guard(p.Lock);
  if (!p.Handler)
    p.Handler = std::make_unique<TZQClientOEMHandler>(
        (fs::path(ClientDataFolder) / "ClientData.zqe").string(), false);
  // The pointer is used outside the lock and stays valid only until FreeClientOEMHandler runs.
  return p.Handler.get();
}

void FreeClientOEMHandler() {
  TProcessHandler& p = ProcessHandler();
  std::lock_guard guard(p.Lock);
  // All pointers obtained from the handler end here. The next GetClientOEMHandler creates a new
  // one and reads the file again.
  p.Handler.reset();
}

}  // namespace duzudora

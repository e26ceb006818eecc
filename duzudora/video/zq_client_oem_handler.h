#pragma once
// The display resources a client build can replace without rebuilding:
// named texts, colours, sounds and pictures, and a generated product logo.
// They load from and save to ZQData, normally the encrypted file
// "ClientData.zqe" in the client data folder. Each picture keeps its file's
// bytes and, decoded by its extension, a bitmap or an icon.
//
// Names may repeat; a lookup by name takes the first entry.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/platform/vcl/pictures.h"

namespace duzudora {

// The client data folder: the program's folder followed by "Data".
extern std::string ClientDataFolder;

class TZQClientOEMHandler {
 public:
  class TZQPicture {
   public:
    TZQPicture(TZQClientOEMHandler* AHandler, const IZQDataPtr& AData);
    // A picture that cannot be read has no stream; one that cannot be
    // decoded keeps its stream and has no bitmap.
    TZQPicture(TZQClientOEMHandler* AHandler, const std::string& AName, const std::string& AFileName);
    ~TZQPicture();
    TZQPicture(const TZQPicture&) = delete;
    TZQPicture& operator=(const TZQPicture&) = delete;

    IZQDataPtr SaveToZQData();
    void LoadFromZQData(const IZQDataPtr& AData);
    void AssignFlags(const TZQPicture& APicture) { FCheckResOnReplace = APicture.FCheckResOnReplace; }

    TIcon* Icon() const { return FIcon.get(); }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& AName) { FName = AName; }
    TBitmap* Bitmap() const { return FBitmap.get(); }
    TZQByteStream* Stream() const { return FStream.get(); }
    const std::string& Extension() const { return FExtension; }
    TPoint Resolution() const { return FResolution; }
    bool CheckResOnReplace() const { return FCheckResOnReplace; }
    void SetCheckResOnReplace(bool AValue) { FCheckResOnReplace = AValue; }

   private:
    void Decode();
    void DecodeDDS(const std::vector<uint8_t>& ABytes);

    std::unique_ptr<TIcon> FIcon;
    std::string FName;
    std::unique_ptr<TBitmap> FBitmap;
    std::unique_ptr<TZQByteStream> FStream;
    TZQClientOEMHandler* FHandler;
    std::string FExtension;
    TPoint FResolution;
    bool FCheckResOnReplace = false;
  };

  // Loads the encrypted file when it exists; a file that cannot be read
  // leaves the handler empty (logged).
  TZQClientOEMHandler(const std::string& AFileName, bool AForceCreateBitmap);
  TZQClientOEMHandler(const IZQDataPtr& AData, bool AForceCreateBitmap);
  ~TZQClientOEMHandler();
  TZQClientOEMHandler(const TZQClientOEMHandler&) = delete;
  TZQClientOEMHandler& operator=(const TZQClientOEMHandler&) = delete;

  TBitmap* Logo() const { return FLogo.get(); }
  bool ForceCreateBitmap() const { return FForceCreateBitmap; }
  int32_t TextCount() { return FTexts->GetCount(); }
  int32_t ColorCount() { return FColors->GetCount(); }
  int32_t SoundCount() { return FSounds->GetCount(); }
  int32_t PictureCount() { return FPictures->GetCount(); }
  TZQPicture* GetPictureByIndex(int32_t AIndex);

  // "OldSplitter" takes the colour of "Splitter"; "Footer", "Splitter" and
  // "MainLightColor" take the clear colour.
  void ClearColors();

  void AddText(const std::string& AName, const std::string& AText);
  void AddColor(const std::string& AName, TColor AColor);
  // Only when the file exists.
  void AddSound(const std::string& AName, const std::string& AFileName);
  void AddPicture(const std::string& AName, const std::string& AFileName);

  void RemoveText(const std::string& AName);
  void RemoveColor(const std::string& AName);
  void RemoveSound(const std::string& AName);
  void RemovePicture(const std::string& AName);
  void RemovePictureByIndex(int32_t AIndex);

  // Empty, 0, null or false when absent.
  std::string GetText(const std::string& AName);
  TColor GetColor(const std::string& AName);
  TIcon* GetIcon(const std::string& AName);
  TBitmap* GetImage(const std::string& AName);
  TZQByteStream* GetSoundStream(const std::string& AName);
  TZQByteStream* GetImageStream(const std::string& AName);
  bool GetPictureResCheck(const std::string& AName);
  TSize GetImageStreamSize(const std::string& AName);
  TBitmap* GetImageByIndex(int32_t AIndex);
  void SetPictureResCheck(const std::string& AName, bool AResCheck);

  void AssignImage(TImage* AImage, const std::string& AName);
  void SetBaseFooterAndLogo(TJvFooter* AFooter, TImage* AImage);

  // Each keeps the entry's index.
  void ChangeText(const std::string& AOldName, const std::string& ANewName, const std::string& AText);
  void ChangeColor(const std::string& AOldName, const std::string& ANewName, TColor AColor);
  void ChangeSound(const std::string& AName, const std::string& AFileName);
  void ChangeSoundName(const std::string& AOldName, const std::string& ANewName);
  void ChangePictureName(const std::string& AOldName, const std::string& ANewName);
  // A replacement of another resolution is refused with a warning when
  // ACheckResIfNeed and the old picture's flag are set.
  void ChangePicture(const std::string& AName, const std::string& AFileName, bool ACheckResIfNeed);

  // True when no entry has the name.
  bool TestTextNameValid(const std::string& AName);
  bool TestColorNameValid(const std::string& AName);
  bool TestSoundNameValid(const std::string& AName);
  bool TestPictureNameValid(const std::string& AName);

  IZQDataPtr SaveToZQData();
  // Nothing for null; otherwise the four lists are cleared first.
  void LoadFromZQData(const IZQDataPtr& AData);

 private:
  void CreateLists();
  void CreateLogo();
  TZQPicture* FindPicture(const std::string& AName);

  std::unique_ptr<TBitmap> FLogo;
  std::shared_ptr<TZQList<std::string, std::string>> FTexts;
  std::shared_ptr<TZQObjectList<std::string, TZQByteStream*>> FSounds;
  std::shared_ptr<TZQList<std::string, TColor>> FColors;
  std::shared_ptr<TZQObjectList<std::string, TZQPicture*>> FPictures;
  bool FForceCreateBitmap = false;
};

// The process-wide handler over ClientDataFolder's "ClientData.zqe", made on
// first use; later calls give the same object.
TZQClientOEMHandler* GetClientOEMHandler();
// Frees the process-wide handler; the next GetClientOEMHandler makes a new one.
void FreeClientOEMHandler();

}  // namespace duzudora

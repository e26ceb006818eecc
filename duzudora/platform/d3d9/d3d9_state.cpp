// The device's states: defaults, bindings, the Set and Get calls, and state blocks.
#include <utility>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_device_internal.h"

namespace duzudora {

// ---------------------------------------------------------------- state

namespace {

// Gives back the internal references a state set holds. The pointers are nulled as well, so
// clearing the same set twice releases nothing twice.
void ClearSet(D3D9StateSet& set) {
  for (auto& [stage, texture] : set.Textures)
    if (texture) texture->ReleaseInternalRef(), texture = nullptr;
  for (auto& [index, stream] : set.Streams)
    if (stream.Buffer) stream.Buffer->ReleaseInternalRef(), stream.Buffer = nullptr;
}

}  // namespace

// Resets plain values only; bound textures, streams and surfaces stay as they are, and
// DropBindings handles those. Params must be filled in before, since the depth test and the
// viewport depend on it.
void D3D9DeviceCore::DefaultStates() {
  // States missing from the table below start at 0, so a state with another default needs an entry
  // there.
  Render.fill(0);
  const std::pair<uint32_t, uint32_t> render[] = {{D3DRS_ZENABLE, Params.EnableAutoDepthStencil ? 1u : 0u},
                                                  {D3DRS_FILLMODE, D3DFILL_SOLID},
                                                  {D3DRS_SHADEMODE, 2},
                                                  {D3DRS_ZWRITEENABLE, 1},
                                                  {D3DRS_LASTPIXEL, 1},
                                                  {D3DRS_SRCBLEND, D3DBLEND_ONE},
                                                  {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                                                  {D3DRS_CULLMODE, D3DCULL_CCW},
                                                  {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                                  {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
                                                  {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
                                                  {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
                                                  {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
                                                  {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
                                                  {D3DRS_STENCILMASK, 0xFFFFFFFFu},
                                                  {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
                                                  {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
                                                  {D3DRS_CLIPPING, 1},
                                                  {D3DRS_LIGHTING, 1},
                                                  {D3DRS_COLORWRITEENABLE, 0xF},
                                                  {D3DRS_BLENDOP, 1}};
  for (const auto& [state, value] : render) Render[state] = value;
  for (auto& s : Sampler) {
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (uint32_t i = 0; i < kD3DStageCount; ++i) {
    auto& s = Stage[i];
    s.fill(0);
    // Only stage 0 is active by default: its colour is texture times current, its alpha the
    // texture's alone. The later stages are disabled.
    s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage 2, for example, reads texture coordinate set 2.
    s[D3DTSS_TEXCOORDINDEX] = i;
  }
  FVF = 0;
  Viewport = D3DVIEWPORT9{0, 0, Params.BackBufferWidth, Params.BackBufferHeight, 0, 1};
  // A missing entry stands for the identity matrix; GetTransform and Capture both rely on that.
  Transforms.clear();
}

// Lets go of every reference the core holds through its bindings, including those of a recording
// still in progress.
void D3D9DeviceCore::DropBindings() {
  for (auto*& t : Textures) Bind(t, static_cast<IDirect3DTexture9*>(nullptr));
  // The buffer is unbound before the slot is reset; resetting first would lose the pointer with
  // its reference still held.
  for (auto& s : Streams) Bind(s.Buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr)), s = {};
  Bind(Target, static_cast<IDirect3DSurface9*>(nullptr));
  Bind(DepthSurface, static_cast<IDirect3DSurface9*>(nullptr));
  // ClearSet has to come before the reset, which would otherwise drop the pointers without giving
  // their references back.
  if (Recording) ClearSet(*Recording), Recording.reset();
}

// Takes over the references held by the recorded set and registers itself with the core.
// EndStateBlock constructs it with the mutex held.
IDirect3DStateBlock9::IDirect3DStateBlock9(std::shared_ptr<D3D9DeviceCore> core, D3D9StateSet states)
    : FCore(std::move(core)), FStates(std::move(states)) {
  FCore->Children.insert(this);
}

IDirect3DStateBlock9::~IDirect3DStateBlock9() {
  // The references taken over from the recording, or renewed by Capture, are given back here.
  ClearSet(FStates);
  FCore->Children.erase(this);
}

HRESULT IDirect3DStateBlock9::GetDevice(IDirect3DDevice9** device) {
  Guard g(Mutex());
  // The block holds the core, not the device, so the device may already be gone.
  if (!device || !FCore->Device) return D3DERR_INVALIDCALL;
  *device = FCore->Device;
  (*device)->AddRef();
  return D3D_OK;
}

// Refreshes the values of the states the block already contains and never adds one: a block
// recorded with a single render state captures just that state. Values come from the device's live
// state, even while another block is recording.
HRESULT IDirect3DStateBlock9::Capture() {
  Guard g(Mutex());
  auto& c = *FCore;
  for (auto& [state, value] : FStates.Render) value = c.Render[state];
  for (auto& [key, value] : FStates.Sampler) value = c.Sampler[key.first][key.second];
  for (auto& [key, value] : FStates.Stage) value = c.Stage[key.first][key.second];
  // Textures and buffers go through Bind and not plain assignment, because the block holds
  // references that must be exchanged with the pointers.
  for (auto& [stage, texture] : FStates.Textures) D3D9DeviceCore::Bind(texture, c.Textures[stage]);
  // This tests whether an FVF was recorded, not its value, so a recorded 0 is captured too.
  if (FStates.FVF) FStates.FVF = c.FVF;
  for (auto& [index, stream] : FStates.Streams) {
    D3D9DeviceCore::Bind(stream.Buffer, c.Streams[index].Buffer);
    stream.Offset = c.Streams[index].Offset, stream.Stride = c.Streams[index].Stride;
  }
  if (FStates.Viewport) FStates.Viewport = c.Viewport;
  for (auto& [state, matrix] : FStates.Transforms) {
    const auto it = c.Transforms.find(state);
    // A transform the device has never been given is captured as identity.
    matrix = it == c.Transforms.end() ? Identity() : it->second;
  }
  return D3D_OK;
}

// Writes straight into the device's state, even while another block is recording, unlike the Set
// calls. States outside the block stay untouched.
HRESULT IDirect3DStateBlock9::Apply() {
  Guard g(Mutex());
  auto& c = *FCore;
  // The indices need no check here, because the Set calls checked them before they entered the
  // recording.
  for (const auto& [state, value] : FStates.Render) c.Render[state] = value;
  for (const auto& [key, value] : FStates.Sampler) c.Sampler[key.first][key.second] = value;
  for (const auto& [key, value] : FStates.Stage) c.Stage[key.first][key.second] = value;
  // A recorded null texture is applied as well and unbinds the stage.
  for (const auto& [stage, texture] : FStates.Textures) D3D9DeviceCore::Bind(c.Textures[stage], texture);
  if (FStates.FVF) c.FVF = *FStates.FVF;
  for (const auto& [index, stream] : FStates.Streams) {
    // The block keeps its own reference to the buffer, so it can be applied again.
    D3D9DeviceCore::Bind(c.Streams[index].Buffer, stream.Buffer);
    c.Streams[index].Offset = stream.Offset, c.Streams[index].Stride = stream.Stride;
  }
  if (FStates.Viewport) c.Viewport = *FStates.Viewport;
  for (const auto& [state, matrix] : FStates.Transforms) c.Transforms[state] = matrix;
  return D3D_OK;
}

// ---------------------------------------------------------------- states

HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
  Guard g(Mutex());
  // Only target 0 exists, and it cannot be unbound with null.
  if (index != 0 || !surface || !IsRenderTarget(surface)) return D3DERR_INVALIDCALL;
  // Render target and viewport change on the device at once, even during a recording; a state
  // block does not hold the target.
  D3D9DeviceCore::Bind(FCore->Target, surface);
  // As in D3D9, a new target gets the whole of it as viewport.
  FCore->Viewport = D3DVIEWPORT9{0, 0, surface->Desc().Width, surface->Desc().Height, 0, 1};
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  *surface = FCore->Target;
  // The caller's pointer has been set to null by then. On success the caller owns a reference and
  // must release it.
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Guard g(Mutex());
  // Null is accepted and removes the depth surface; any other surface must have been created with
  // depth-stencil usage.
  if (surface && !(surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  D3D9DeviceCore::Bind(FCore->DepthSurface, surface);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = FCore->DepthSurface;
  // As with the render target, nothing bound gives NOTFOUND and a null pointer.
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

// While a state block records, the Set calls go into it and leave the
// device's state alone.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  Guard g(Mutex());
  // Both arms of the assignment below are references. While recording, [] creates the entry, and
  // that alone makes the state part of what the block later captures and applies.
  if (state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Render[state] : FCore->Render[state]) = value;
  return D3D_OK;
}

// Reads the device's state and never the recording. A value set after BeginStateBlock does not
// show up here until the finished block is applied.
HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
  Guard g(Mutex());
  if (!value || state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  *value = FCore->Render[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
  Guard g(Mutex());
  // Types start at 1, so 0 is refused along with values past the end.
  if (sampler >= kD3DSamplerCount || type == 0 || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Sampler[{sampler, type}] : FCore->Sampler[sampler][type]) = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) {
  Guard g(Mutex());
  if (!value || sampler >= kD3DSamplerCount || type == 0 || type >= kD3DSamplerStateCount)
    return D3DERR_INVALIDCALL;
  *value = FCore->Sampler[sampler][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                               uint32_t value) {
  Guard g(Mutex());
  // The recording's key is stage first, then type; Capture and Apply index the device's arrays in
  // that order.
  if (stage >= kD3DStageCount || type == 0 || type >= kD3DStageStateCount) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Stage[{stage, type}] : FCore->Stage[stage][type]) = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                               uint32_t* value) {
  Guard g(Mutex());
  if (!value || stage >= kD3DStageCount || type == 0 || type >= kD3DStageStateCount)
    return D3DERR_INVALIDCALL;
  *value = FCore->Stage[stage][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DTexture9* texture) {
  Guard g(Mutex());
  if (stage >= kD3DStageCount) return D3DERR_INVALIDCALL;
  // Setting null while recording still creates an entry, so applying the block later removes the
  // texture from that stage.
  D3D9DeviceCore::Bind(FCore->Recording ? FCore->Recording->Textures[stage] : FCore->Textures[stage],
                       texture);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(uint32_t stage, IDirect3DTexture9** texture) {
  Guard g(Mutex());
  if (!texture || stage >= kD3DStageCount) return D3DERR_INVALIDCALL;
  *texture = FCore->Textures[stage];
  // An empty stage is a success with a null pointer, unlike the surface getters, which return
  // NOTFOUND.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(uint32_t fvf) {
  // While recording, emplace first makes the FVF present as 0 and the assignment then fills it in.
  // A second call in the same recording replaces the first.
  Guard g(Mutex());
  (FCore->Recording ? FCore->Recording->FVF.emplace() : FCore->FVF) = fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(uint32_t* fvf) {
  Guard g(Mutex());
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = FCore->FVF;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride) {
  Guard g(Mutex());
  if (stream >= FCore->Streams.size()) return D3DERR_INVALIDCALL;
  // The slot is either the recording's entry, created on first use, or the device's own; the lines
  // below treat both alike.
  auto& slot = FCore->Recording ? FCore->Recording->Streams[stream] : FCore->Streams[stream];
  D3D9DeviceCore::Bind(slot.Buffer, buffer);
  // Offset and stride are stored as given, without a check against the buffer's size.
  slot.Offset = offset, slot.Stride = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset,
                                          uint32_t* stride) {
  Guard g(Mutex());
  // All three outputs are required, and none is written when the call fails.
  if (!buffer || !offset || !stride || stream >= FCore->Streams.size()) return D3DERR_INVALIDCALL;
  const auto& slot = FCore->Streams[stream];
  *buffer = slot.Buffer, *offset = slot.Offset, *stride = slot.Stride;
  if (*buffer) (*buffer)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
  Guard g(Mutex());
  // A target is needed even while recording, since the rectangle is checked against its current
  // size.
  if (!viewport || !FCore->Target) return D3DERR_INVALIDCALL;
  const auto& d = FCore->Target->Desc();
  // The sums are taken in 64 bits: X = 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits and
  // pass.
  if (uint64_t(viewport->X) + viewport->Width > d.Width ||
      uint64_t(viewport->Y) + viewport->Height > d.Height)
    return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Viewport.emplace() : FCore->Viewport) = *viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
  Guard g(Mutex());
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = FCore->Viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  Guard g(Mutex());
  // The state needs no range check, because transforms live in a map and not in an array.
  if (!matrix) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Transforms[state] : FCore->Transforms[state]) = *matrix;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  Guard g(Mutex());
  if (!matrix) return D3DERR_INVALIDCALL;
  // Uses find and not [], so asking for an unset transform adds no entry.
  const auto it = FCore->Transforms.find(state);
  *matrix = it == FCore->Transforms.end() ? Identity() : it->second;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginStateBlock() {
  Guard g(Mutex());
  // Recordings do not nest; the one in progress must be ended first.
  if (FCore->Recording) return D3DERR_INVALIDCALL;
  // From here until EndStateBlock, the Set calls that have a recording branch fill this empty set.
  FCore->Recording.emplace();
  return D3D_OK;
}

// Ends the recording whether or not the block can be created. A null block pointer is refused
// before that, leaving the recording open.
HRESULT IDirect3DDevice9::EndStateBlock(IDirect3DStateBlock9** block) {
  Guard g(Mutex());
  if (!block || !FCore->Recording) return D3DERR_INVALIDCALL;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) {
    // No block takes the recorded references over in this case, so they are given back before the
    // set is dropped.
    ClearSet(*FCore->Recording);
    FCore->Recording.reset();
    *block = nullptr;
    return hr;
  }
  *block = new IDirect3DStateBlock9(FCore, std::move(*FCore->Recording));
  // The new block now owns the references, so the recording is simply emptied, without ClearSet.
  FCore->Recording.reset();
  return D3D_OK;
}

}  // namespace duzudora

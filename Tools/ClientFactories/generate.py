#!/usr/bin/env python3
"""Writes the client entity factory registration table and the declarations it needs.

The table below lists every client factory in registration order. Data classes that no module
declares yet are declared in Generated/ClientData (one declaration per class); client classes that
no module builds yet are placeholder classes of the right creation kind in
Engine/Game/Client/ClientPlaceholders.*. Run from the tree root; the output is committed:
    python3 Tools/ClientFactories/generate.py
"""
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# (data class, client class, family, data base, guard)
# family: game (ClientTypedGameEntityFactory), entity (ClientTypedEntityFactory),
# component (ClientComponentFactory), constraint (plain, no world registration),
# emitter, sequence, shape, reference.
ROWS = []


def client_of(data, prefix=""):
    return prefix + re.sub(r"Data$", "", data)


for d in ["GrenadeEntityData", "FlareEntityData", "ExplosionPackEntityData", "MedicBagEntityData",
          "MedicBagHealingSphereEntityData", "SupplySphereEntityData"]:
    ROWS.append((d, client_of(d, "Client"), "game", "GameEntityData", "ghostOrForced"))
for d in ["MissileEntityData", "MapMarkerEntityData", "ObjectiveEntityData",
          "CombatAreaTriggerEntityData"]:
    ROWS.append((d, client_of(d, "Client"), "game", "GameEntityData", "networked"))
for d in ["TeamFilterEntityData", "ClearAreaTriggerEntityData"]:
    ROWS.append((d, client_of(d, "Client"), "game", "GameEntityData", "none"))
ROWS.append(("AssertEntityData", "AssertEntity", "entity", "EntityData", ""))
ROWS.append(("VisualEnvironmentEntityData", "VisualEnvironmentEntity", "game", "GameEntityData",
             "visualEnvironment"))

SPATIAL = {"PointLightEntityData", "SpotLightEntityData", "StaticEnlightenEntityData",
           "DynamicEnlightenEntityData", "LensFlareEntityData", "EffectEntityData",
           "EmitterEntityData", "SoundEffectEntityData", "VisualEnvironmentEffectEntityData",
           "DebrisClusterEffectEntityData", "OccluderMeshEntityData", "OccluderVolumeEntityData",
           "MeshProxyEntityData", "MaskVolumeEntityData", "DecalVolumeEntityData",
           "DecalRibbonEntityData", "LocatorEntityData", "GameSoundEntityData",
           "OrlInteractionData", "DebrisClusterData", "VegetationTreeEntityData"}

PLAIN = """DebrisClusterEffectEntityData LensFlareEntityData PointLightEntityData SpotLightEntityData
StaticEnlightenEntityData DynamicEnlightenEntityData SequenceEntityData SequenceData=SequenceEntity
ConsoleCommandTriggerEntityData ConsoleCommandEntityData LoggingEntityData ScriptEntityData
WaypointTriggerEntityData=(Client) EffectEntityData EmitterEntityData=(Client) SoundEffectEntityData
VisualEnvironmentEffectEntityData MixerEntityData VoiceOverEventEntityData
VoiceOverConversationGroupEntityData SoundEntityData SoundScopeSetupEntityData SoundStateEntityData
UserMusicEntityData SoundMemoryChooserEntityData MasterPatchEntityData OccluderMeshEntityData
OccluderVolumeEntityData MeshProxyEntityData MaskVolumeEntityData EnvmapEntityData
DecalVolumeEntityData DecalRibbonEntityData VectorShapeData=VectorShapeEntity
RoadData=VectorShapeEntity RiverData=VectorShapeEntity LakeData=VectorShapeEntity
TerrainQuadDecalData=VectorShapeEntity RandomEventEntityData RandomMultiEventEntityData
EventCompareGateEntityData EventSwitchEntityData EventAndGateEntityData SelectEventEntityData
LocatorEntityData CountDownEntityData IntegratorOrDifferentiatorEntityData DelayEntityData
RandomDelayEntityData ObjectVariationSwitchEntityData IntHubEntityData BoolHubEntityData
FloatHubEntityData TransformHubEntityData TransformMultiplierEntityData TransformBlendEntityData
TransformSplitterEntityData VecSplitterEntityData TransformModifierEntityData NotEntityData
AndEntityData OrEntityData XorEntityData Or4EntityData StopWatchEntityData EventGateEntityData
PropertyGateEntityData SwitchPropertyStringEntityData MathOpEntityData CompareEntityData
GameSoundEntityData IrReverbEntityData=(Client) SoundAreaEntityData=SoundArea
CameraEnterAreaTriggerEntityData AreaProximityEntityData
OrlInteractionData=ClientOrlInteractionEntity EventSplitterEntityData PlatformSplitterEntityData
BoolEntityData SyncedBoolEntityData=(Client) SyncedTransformEntityData=(Client)
BoolToEventEntityData PropertyCastEntityData IntEntityData FloatEntityData FadeEntityData=(Client)
VisualTerrainEntityData ChunkStreamerEntityData=(Client) SlowMotionEntityData
DynamicAvoidanceEntityData=(Client) PhysicsDrivenAnimationEntityData=(Client)
TransformSnapToGroundEntityData CompareBoolEntityData CompareIntEntityData CompareFloatEntityData
AnimatedTransformEntityData=(Client) DebrisClusterData=ClientDebrisCluster
VegetationTreeEntityData=(Client)""".split()

for item in PLAIN:
    data, _, client = item.partition("=")
    if client == "(Client)":
        client = client_of(data, "Client")
    elif not client:
        client = client_of(data)
    family = "entity"
    if data == "EmitterEntityData":
        family = "emitter"
    elif data == "SequenceEntityData":
        family = "sequence"
    elif client == "VectorShapeEntity":
        family = "shape"
    base = "SpatialEntityData" if data in SPATIAL else "EntityData"
    if data in ("RoadData", "RiverData", "LakeData", "TerrainQuadDecalData"):
        base = "VectorShapeData"
    if data == "SequenceData":
        base = "SequenceEntityData"
        family = "sequence"
    ROWS.append((data, client, family, base, ""))

COMPONENTS = """CameraComponentData CharacterCustomizationComponentData ChildComponentData
ChildBarrelComponentData EffectComponentData AnimatedPointCloudComponentData EngineComponentData
WooshByComponentData LightComponentData PartComponentData PlayerEntryComponentData
RadioComponentData AILocoComponentData VehicleEntryListenerComponentData RemoteEntryComponentData
RotorComponentData MeshComponentData SoldierCameraComponentData SoldierWeaponsComponentData
SoldierBodyComponentData WarpAnimationComponentData SoldierEntryComponentData
SoldierGripComponentData AnimationTurretRotationComponentData IKComponentData
StanceFilterComponentData OrlAnimatableComponentData CharacterHealthComponentData
TrackComponentData TrackWheelComponentData UnlockComponentData ChassisComponentData
VehicleComponentData=ClientChassisComponent RaceVehicleComponentData RaceWheelComponentData
WeaponComponentData WeaponInputRouterComponentData WheelComponentData WingComponentData
FlapComponentData HitReactionComponentData VrkVehicleBrakeComponentData
VrkVehicleMarkerComponentData VrkVehicleMarkerLocatorComponentData
VrkVehicleCameraVehicleMarkerLocatorComponentData VrkVehicleFxVehicleMarkerLocatorComponentData
VrkVehicleHingeLatchVehicleMarkerLocatorComponentData
VrkVehicleHingeVehicleMarkerLocatorComponentData VrkVehicleLatchVehicleMarkerLocatorComponentData
VrkVehicleLicensePlateVehicleMarkerLocatorComponentData
VrkVehicleLightVehicleMarkerLocatorComponentData VrkVehicleMeshVehicleMarkerLocatorComponentData
OrlShaderDriverComponentData CharacterPhysicsComponentData OrlDrivenComponentData
CharacterCameraComponentData CharacterWeaponComponentData LadderComponentData""".split()

for item in COMPONENTS:
    data, _, client = item.partition("=")
    ROWS.append((data, client or client_of(data, "Client"), "component", "ComponentData", ""))

ROWS.append(("PhysicsHingeConstraintData", "ClientPhysicsHingeConstraint", "constraint",
             "EntityData", ""))
ROWS.append(("PhysicsConeConstraintData", "ClientPhysicsConeConstraint", "constraint",
             "EntityData", ""))

REFERENCE_ROWS = [
    ("ReferenceObjectData", "ClientBlueprintEntity", "reference", "ReferenceObjectData", "register"),
    ("LogicReferenceObjectData", "ClientBlueprintEntity", "reference", "ReferenceObjectData", ""),
    ("SpatialReferenceObjectData", "ClientBlueprintEntity", "reference", "ReferenceObjectData", ""),
    ("WorldPartReferenceObjectData", "ClientBlueprintEntity", "reference", "ReferenceObjectData",
     ""),
    ("SubWorldReferenceObjectData", "ClientSubLevelEntity", "reference", "ReferenceObjectData",
     "register"),
    ("EffectReferenceObjectData", "ClientBlueprintEntity", "reference", "ReferenceObjectData",
     "noDestroy"),
    ("VisualEnvironmentReferenceObjectData", "ClientBlueprintEntity", "reference",
     "ReferenceObjectData", ""),
]

STATIC_ROWS = [
    ("EventSyncEntityData", "ClientEventSyncEntity", "entity", "EntityData", ""),
    ("ClientEventAdapterEntityData", "ClientEventAdapterEntity", "entity", "EntityData", ""),
    ("EmptyBundleListData", "ClientEmptyBundleListEntity", "game", "GameEntityData", "none"),
]

assert len(ROWS) == 172, len(ROWS)
assert len(REFERENCE_ROWS) == 7


def scan_tree():
    """Data classes and client classes the tree declares already (outside the generated files)."""
    data_headers, client_headers = {}, {}
    skip = {os.path.join(ROOT, "Generated", "ClientData"),
            os.path.join(ROOT, "Engine", "Game", "Client")}
    for base in ("Engine", "Generated"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, base)):
            if any(dirpath.startswith(s) for s in skip) or "/tests" in dirpath:
                continue
            for f in filenames:
                if not f.endswith(".h"):
                    continue
                path = os.path.join(dirpath, f)
                text = open(path).read()
                rel = os.path.relpath(path, ROOT)
                for m in re.finditer(r"KM_REFLECTED_CLASS\((\w+)\)", text):
                    name = m.group(1)
                    if name.endswith("Data"):
                        data_headers.setdefault(name, rel)
                    else:
                        client_headers.setdefault(name, rel)
                for m in re.finditer(r"KM_\w+_DATA\((\w+Data)\)", text):
                    data_headers.setdefault(m.group(1), rel)
    return data_headers, client_headers


def real_client(client, data, client_headers):
    """The client class is used as it stands when the tree builds it from (info, data)."""
    header = client_headers.get(client)
    if header is None:
        return None
    return header


def base_of_row(data):
    for r in ROWS + REFERENCE_ROWS + STATIC_ROWS:
        if r[0] == data:
            return r[3]
    return None


def main():
    data_headers, client_headers = scan_tree()
    all_rows = ROWS + REFERENCE_ROWS + STATIC_ROWS
    # Data classes to declare, bases first.
    declared = []
    for data, client, family, base, guard in all_rows:
        if data not in data_headers and data not in declared:
            declared.append(data)
    order = sorted(declared, key=lambda d: 0 if d == "VectorShapeData" else 1)
    # Headers of the bases that other modules declare (the declared classes derive from them).
    extra_includes = sorted({data_headers[base_of_row(d)] for d in order
                             if base_of_row(d) in data_headers
                             and not data_headers[base_of_row(d)].startswith("Engine/Entity/EntityData")
                             and not data_headers[base_of_row(d)].startswith("Engine/Entity/BlueprintData")})

    header = ["// Generated by Tools/ClientFactories/generate.py: do not edit.",
              "// Reflection records of the data classes that the client factories serve and that no",
              "// module declares yet: one declaration per class, no fields of their own.",
              "#pragma once", "", '#include "Engine/Entity/BlueprintData.h"',
              '#include "Engine/Entity/EntityData.h"'] + \
             ['#include "%s"' % i for i in extra_includes] + ["", "namespace km", "{", "",
              "KM_DECLARE_REFLECTION_MODULE(ClientData)", ""]
    source = ["// Generated by Tools/ClientFactories/generate.py: do not edit.",
              '#include "Generated/ClientData/ClientDataTypes.h"', "", "namespace km", "{", "",
              "KM_REFLECTION_MODULE(ClientData)", ""]
    for data in order:
        header += ["class %s : public %s" % (data, base_of_row(data)), "{",
                   "    KM_REFLECTED_CLASS(%s)" % data, "};", ""]
        source.append("KM_CLASS(%s, %s, ClientData, )" % (data, base_of_row(data)))
    header += ["} // namespace km", ""]
    source += ["", "} // namespace km", ""]
    write("Generated/ClientData/ClientDataTypes.h", header)
    write("Generated/ClientData/ClientDataTypes.cpp", source)

    # Placeholder client classes.
    placeholders = {}
    includes = set()
    for data, client, family, base, guard in all_rows:
        if family in ("entity", "shape", "sequence", "game", "emitter", "constraint") and \
                real_client(client, data, client_headers):
            includes.add(real_client(client, data, client_headers))
            continue
        if client in placeholders:
            continue
        if family == "game":
            kind = "Game"
        elif family == "component":
            kind = "Component"
        elif family == "emitter":
            kind = "Emitter"
        elif family == "reference":
            kind = "Entity"
        elif base in ("SpatialEntityData",):
            kind = "Spatial"
        else:
            kind = "Entity"
        placeholders[client] = (kind, guard)

    ph = ["// Generated by Tools/ClientFactories/generate.py: do not edit.",
          "// Stand-ins for the client classes that their subsystems do not build yet, one per",
          "// class and of the creation kind the factory needs: plain and spatial entities, game",
          "// entities (ghost-capable ones with a larger ghost variant that carries a replication",
          "// interface), components and the emitter entity. Each subsystem replaces its own.",
          "#pragma once", "", '#include "Engine/Game/Client/ClientPlaceholderBases.h"', "",
          "namespace km", "{", "namespace game", "{", ""]
    pc = ["// Generated by Tools/ClientFactories/generate.py: do not edit.",
          '#include "Engine/Game/Client/ClientPlaceholders.h"', "", "namespace km", "{",
          "namespace game", "{", ""]
    for client, (kind, guard) in placeholders.items():
        ph.append("KM_CLIENT_PLACEHOLDER_%s(%s)" % (kind.upper(), client))
        pc.append("KM_CLASS(%s, %s, GameClient, )" % (client, "Placeholder" + kind + "Base"))
        if kind == "Game" and guard in ("ghostOrForced",):
            ph.append("KM_CLIENT_PLACEHOLDER_GHOST(%s)" % client)
            pc.append("KM_CLASS(%sGhost, %s, GameClient, )" % (client, client))
    ph += ["", "} // namespace game", "} // namespace km", ""]
    pc += ["", "} // namespace game", "} // namespace km", ""]
    write("Engine/Game/Client/ClientPlaceholders.h", ph)
    write("Engine/Game/Client/ClientPlaceholders.cpp", pc)

    # The registration table.
    def qualified(client, data):
        return ("km::" + client) if real_client(client, data, client_headers) else client

    def factory_type(row):
        data, client, family, base, guard = row
        c = qualified(client, data)
        if family == "game":
            ghost = "%sGhost" % client if guard == "ghostOrForced" else c
            stores = "true" if guard in ("ghostOrForced", "networked") else "false"
            return "ClientTypedGameEntityFactory<%s, %s, Guard_%s, %s, %s>" % (
                c, data, guard, ghost, stores)
        if family == "component":
            return "ClientComponentFactory<%s, %s>" % (c, data)
        if family == "constraint":
            return "ClientTypedEntityFactory<%s, %s, false>" % (c, data)
        if family == "emitter":
            return "ClientEmitterFactory<%s, %s>" % (c, data)
        if family == "sequence":
            return "ClientSequenceFactory<%s, %s, %s>" % (
                c, data, "true" if data == "SequenceEntityData" else "false")
        if family == "reference":
            return "ClientReferenceObjectFactory<%s, %s, Reference_%s>" % (
                c, data, guard or "plain")
        return "ClientTypedEntityFactory<%s, %s, true>" % (c, data)

    t = ["// Generated by Tools/ClientFactories/generate.py: do not edit.",
         "// The client factory table: the factories of registerClientEntityFactories and of",
         "// registerClientReferenceObjectFactories in registration order, and the three built",
         "// during static initialisation.", "#pragma once", "",
         '#include "Engine/Game/Client/ClientEntityFactory.h"',
         '#include "Engine/Game/Client/ClientPlaceholders.h"',
         '#include "Generated/ClientData/ClientDataTypes.h"']
    inc = set(includes)
    for rows in (ROWS, REFERENCE_ROWS, STATIC_ROWS):
        for r in rows:
            if r[0] in data_headers:
                inc.add(data_headers[r[0]])
    t += ['#include "%s"' % i for i in sorted(inc)]
    t += ["", "namespace km", "{", "namespace game", "{", "",
          "#define KM_CLIENT_ENTITY_FACTORIES(X) \\"]
    t += ["    X(%s) \\" % factory_type(r) for r in ROWS]
    t += ["", "#define KM_CLIENT_REFERENCE_OBJECT_FACTORIES(X) \\"]
    t += ["    X(%s) \\" % factory_type(r) for r in REFERENCE_ROWS]
    t += ["", "#define KM_CLIENT_STATIC_FACTORIES(X) \\"]
    t += ["    X(%s) \\" % factory_type(r) for r in STATIC_ROWS]
    t += ["", "} // namespace game", "} // namespace km", ""]
    write("Engine/Game/Client/ClientFactoryTable.h", t)


def write(rel, lines):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines))
    if rel.endswith((".h", ".cpp")):
        subprocess.run(["clang-format", "-i", path], check=True)


if __name__ == "__main__":
    sys.exit(main())

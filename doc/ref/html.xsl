<?xml version="1.0" encoding="UTF-8"?>
<!-- html.xsl: the reference as HTML. Applied to a module it makes that
     module's page; applied to reference.xml it makes the index page, with
     every module's entries. Parameter src: the folder of the sources, for
     the pages the index lists. Links between pages are relative, so the
     folder of pages can be moved or installed as a whole. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"
              doctype-public="-//W3C//DTD HTML 4.01//EN"
              doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>
  <xsl:param name="src" select="'.'"/>
  <xsl:variable name="index" select="document(concat($src, '/reference.xml'))/reference"/>

  <xsl:template name="head">
    <xsl:param name="title"/>
    <head>
      <title><xsl:value-of select="$title"/></title>
      <style type="text/css">
body { font-family: sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; line-height: 1.4 }
code, pre { font-family: monospace; font-size: 95% }
pre { background: #f4f4f4; padding: .5em; overflow: auto }
pre.output { background: #eef4ee }
table { border-collapse: collapse; margin: .5em 0 }
th, td { border: 1px solid #bbb; padding: .2em .4em; vertical-align: top; text-align: left }
div.entry { border-top: 1px solid #ccc; margin-top: 1.5em }
p.syntax { font-family: monospace; font-weight: bold; font-size: 110% }
dt { font-family: monospace; font-weight: bold }
.nav { font-size: 90% }
      </style>
    </head>
  </xsl:template>

  <xsl:template name="nav">
    <p class="nav">
      <a href="index.html">Contents</a>
      <xsl:for-each select="$index/part">
        <xsl:text> | </xsl:text>
        <a href="{substring-before(@href, '.xml')}.html">
          <xsl:value-of select="document(concat($src, '/', @href))/module/@title"/>
        </a>
      </xsl:for-each>
    </p>
  </xsl:template>

  <!-- The index page. -->
  <xsl:template match="/reference">
    <html>
      <xsl:call-template name="head">
        <xsl:with-param name="title" select="title"/>
      </xsl:call-template>
      <body>
        <h1><xsl:value-of select="title"/></h1>
        <xsl:apply-templates select="intro/*"/>
        <xsl:for-each select="part">
          <xsl:variable name="page" select="concat(substring-before(@href, '.xml'), '.html')"/>
          <xsl:variable name="module" select="document(concat($src, '/', @href))/module"/>
          <h2><a href="{$page}"><xsl:value-of select="$module/@title"/></a></h2>
          <p>
            <xsl:for-each select="$module//function | $module//environment">
              <xsl:if test="position() != 1">, </xsl:if>
              <a href="{$page}#{@name}"><code><xsl:call-template name="entry-label"/></code></a>
            </xsl:for-each>
          </p>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="entry-label">
    <xsl:choose>
      <xsl:when test="self::environment">address <xsl:value-of select="@name"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@name"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A module page. -->
  <xsl:template match="/module">
    <html>
      <xsl:call-template name="head">
        <xsl:with-param name="title" select="concat(@title, ' - ', $index/title)"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="nav"/>
        <h1><xsl:value-of select="@title"/></h1>
        <xsl:apply-templates select="intro/*"/>
        <ul>
          <xsl:for-each select=".//function | .//environment">
            <li><a href="#{@name}"><code><xsl:value-of select="syntax[1]"/></code></a></li>
          </xsl:for-each>
        </ul>
        <xsl:apply-templates select="section | function | environment"/>
        <xsl:call-template name="nav"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="section-id">
    <xsl:choose>
      <xsl:when test="@id"><xsl:value-of select="@id"/></xsl:when>
      <xsl:otherwise>s<xsl:number level="any" count="section"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="section">
    <xsl:variable name="depth" select="count(ancestor::section) + 2"/>
    <xsl:variable name="id"><xsl:call-template name="section-id"/></xsl:variable>
    <xsl:element name="h{$depth}">
      <xsl:attribute name="id"><xsl:value-of select="$id"/></xsl:attribute>
      <xsl:value-of select="@title"/>
    </xsl:element>
    <xsl:apply-templates/>
  </xsl:template>

  <!-- A titled part of an entry's prose sits under the entry's headings. -->
  <xsl:template match="section[ancestor::function or ancestor::environment]">
    <h5>
      <xsl:attribute name="id"><xsl:call-template name="section-id"/></xsl:attribute>
      <xsl:value-of select="@title"/>
    </h5>
    <xsl:apply-templates/>
  </xsl:template>

  <xsl:template match="function | environment">
    <xsl:variable name="depth" select="count(ancestor::section) + 2"/>
    <div class="entry">
      <xsl:element name="h{$depth}">
        <xsl:attribute name="id"><xsl:value-of select="@name"/></xsl:attribute>
        <xsl:call-template name="entry-label"/>
      </xsl:element>
      <xsl:for-each select="syntax">
        <p class="syntax"><xsl:value-of select="."/></p>
      </xsl:for-each>
      <xsl:apply-templates select="description/*"/>
      <xsl:if test="args">
        <h4>Arguments</h4>
        <dl>
          <xsl:for-each select="args/arg">
            <dt><xsl:value-of select="@name"/></dt>
            <dd><xsl:apply-templates/></dd>
          </xsl:for-each>
        </dl>
      </xsl:if>
      <xsl:for-each select="result">
        <h4>Result</h4>
        <xsl:apply-templates/>
      </xsl:for-each>
      <xsl:for-each select="errors">
        <h4>Incorrect calls</h4>
        <xsl:apply-templates/>
      </xsl:for-each>
      <xsl:for-each select="notes">
        <h4>Notes</h4>
        <xsl:apply-templates/>
      </xsl:for-each>
      <xsl:apply-templates select="example"/>
    </div>
  </xsl:template>

  <xsl:template match="example">
    <h4>Example</h4>
    <pre><xsl:call-template name="unwrap"><xsl:with-param name="s" select="code"/></xsl:call-template></pre>
    <xsl:choose>
      <xsl:when test="@run = 'no'">
        <p>(Not run by the suite: <xsl:value-of select="@why"/>)</p>
      </xsl:when>
      <xsl:otherwise>
        <p>prints:</p>
        <pre class="output"><xsl:call-template name="unwrap"><xsl:with-param name="s" select="output"/></xsl:call-template></pre>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="p"><p><xsl:apply-templates/></p></xsl:template>
  <xsl:template match="pre"><pre><xsl:value-of select="."/></pre></xsl:template>
  <xsl:template match="list"><ul><xsl:apply-templates/></ul></xsl:template>
  <xsl:template match="list[@type = 'ordered']"><ol><xsl:apply-templates/></ol></xsl:template>
  <xsl:template match="item"><li><xsl:apply-templates/></li></xsl:template>
  <xsl:template match="table"><table><xsl:apply-templates/></table></xsl:template>
  <xsl:template match="tr"><tr><xsl:apply-templates/></tr></xsl:template>
  <xsl:template match="th"><th><xsl:apply-templates/></th></xsl:template>
  <xsl:template match="td"><td><xsl:apply-templates/></td></xsl:template>
  <xsl:template match="code"><code><xsl:value-of select="."/></code></xsl:template>
  <xsl:template match="em"><em><xsl:apply-templates/></em></xsl:template>
  <xsl:template match="b"><b><xsl:apply-templates/></b></xsl:template>

  <!-- A link without text reads as the title of what it points to. -->
  <xsl:template match="link">
    <xsl:variable name="href">
      <xsl:if test="@module != ancestor::module/@name"><xsl:value-of select="@module"/>.html</xsl:if>
      <xsl:if test="@to">#<xsl:value-of select="@to"/></xsl:if>
    </xsl:variable>
    <a href="{$href}">
      <xsl:choose>
        <xsl:when test="node()"><xsl:apply-templates/></xsl:when>
        <xsl:otherwise><xsl:call-template name="link-title"/></xsl:otherwise>
      </xsl:choose>
    </a>
  </xsl:template>

  <!-- A link's text, when it has none: what it points to, an entry's name,
       a section's title or the module's title. -->
  <xsl:template name="link-title">
    <xsl:variable name="module" select="document(concat($src, '/', @module, '.xml'))/module"/>
    <xsl:variable name="target" select="$module//*[(self::function or self::environment) and @name = current()/@to] | $module//section[@id = current()/@to]"/>
    <xsl:choose>
      <xsl:when test="$target/self::environment">the <xsl:value-of select="$target/@name"/> environment</xsl:when>
      <xsl:when test="$target/self::function"><xsl:value-of select="$target/@name"/></xsl:when>
      <xsl:when test="$target"><xsl:value-of select="$target/@title"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$module/@title"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Example code and output start and end with a line feed in the source. -->
  <xsl:template name="unwrap">
    <xsl:param name="s"/>
    <xsl:variable name="head" select="substring($s, 1 + number(starts-with($s, '&#10;')))"/>
    <xsl:choose>
      <xsl:when test="substring($head, string-length($head)) = '&#10;'">
        <xsl:value-of select="substring($head, 1, string-length($head) - 1)"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$head"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
